#include "base/file_descriptor.h"

#include <unistd.h>

namespace base {

void FileDescriptor::reset(int fd) {
  // On Linux close releases the descriptor even when it reports EINTR, so it
  // is never called twice.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace base

/*
 * Closes the descriptor held before storing the new one; -1 closes nothing.
 */
#include "base/file_descriptor.h"

#include "platform/files.h"

namespace base {

void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) platform::CloseFile(fd_);
  fd_ = fd;
}

}  // namespace base

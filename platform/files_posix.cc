/*
 * Wraps POSIX open, read, fstat and close around a bare descriptor, which the caller owns from a
 * successful open until its one close.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::expected<int, std::string> OpenForReading(const std::string& path) {
  int fd;
  do {
    // Setting O_CLOEXEC in the open itself leaves no moment when another thread's fork and exec
    // could inherit the descriptor.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(std::strerror(errno));
  return fd;
}

std::expected<size_t, std::string> ReadSome(int fd, std::span<char> buffer) {
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return std::unexpected(std::strerror(errno));
  }
}

void CloseFile(int fd) {
  // On Linux close releases the descriptor even when it reports EINTR, so it
  // is never called twice.
  ::close(fd);
}

std::optional<FileVersion> VersionOf(int fd) {
  struct stat status;
  // The order matters: st_mode holds nothing until fstat succeeds, and a failed fstat counts as no
  // version.
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileVersion{static_cast<int64_t>(status.st_size),
                     static_cast<int64_t>(status.st_mtim.tv_sec),
                     static_cast<int64_t>(status.st_mtim.tv_nsec)};
}

}  // namespace platform

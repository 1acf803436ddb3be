#include "base/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {

std::expected<int, Error> OpenForReading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail("open " + path + ": " + std::strerror(errno));
  return fd;
}

std::expected<std::string, Error> ReadFile(const std::string& path) {
  const auto opened = OpenForReading(path);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      ::close(fd);
      return Fail("read " + path + ": " + std::strerror(error));
    }
  }
  ::close(fd);
  return content;
}

}  // namespace base

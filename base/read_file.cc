#include "base/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {

std::expected<FileDescriptor, Error> OpenForReading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail("open " + path + ": " + std::strerror(errno));
  return FileDescriptor(fd);
}

std::expected<size_t, Error> ReadSome(const FileDescriptor& file, const std::string& path,
                                      std::span<char> buffer) {
  while (true) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail("read " + path + ": " + std::strerror(errno));
  }
}

std::expected<std::string, Error> ReadFile(const std::string& path) {
  const auto file = OpenForReading(path);
  if (!file) return std::unexpected(file.error());
  std::string content;
  char buffer[65536];
  while (true) {
    const auto n = ReadSome(*file, path, buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return content;
    content.append(buffer, *n);
  }
}

}  // namespace base

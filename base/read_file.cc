/*
 * Wraps the platform's file calls so that a failure names the operation and the path, and reads a
 * whole file by calling ReadSome until it returns 0. The descriptor has an owner as soon as it is
 * open, so ReadFile closes it on success and on error.
 */
#include "base/read_file.h"

#include "platform/files.h"

namespace base {

std::expected<FileDescriptor, Error> OpenForReading(const std::string& path) {
  const auto fd = platform::OpenForReading(path);
  if (!fd) return Fail("open " + path + ": " + fd.error());
  return FileDescriptor(*fd);
}

std::expected<size_t, Error> ReadSome(const FileDescriptor& file, const std::string& path,
                                      std::span<char> buffer) {
  const auto n = platform::ReadSome(file.get(), buffer);
  if (!n) return Fail("read " + path + ": " + n.error());
  return *n;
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
    // A read may fill only part of the buffer; the bytes after the first n are left from earlier
    // reads.
    content.append(buffer, *n);
  }
}

}  // namespace base

// Reading files: opening them for reading, reading an open one piece by
// piece, and reading one whole.
//
// Files are read as bytes, exactly as stored (platform/files.h). Failures
// read "open PATH: reason" or "read PATH: reason", with the path as given and
// the operating system's reason. A directory opens and then fails to read.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "base/error.h"
#include "base/file_descriptor.h"

namespace base {

// Opens an existing file read-only; the descriptor closes with the result.
[[nodiscard]] std::expected<FileDescriptor, Error> OpenForReading(const std::string& path);

// Reads up to buffer.size() bytes of `file`, opened from `path`, into the
// front of `buffer`; returns how many, 0 only at the end of the file (or for
// an empty buffer). A read interrupted by a signal is tried again.
[[nodiscard]] std::expected<size_t, Error> ReadSome(const FileDescriptor& file,
                                                    const std::string& path,
                                                    std::span<char> buffer);

[[nodiscard]] std::expected<std::string, Error> ReadFile(const std::string& path);

}  // namespace base

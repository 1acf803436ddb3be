// Reading files whole, and opening them for reading.
//
// Failures read "open PATH: reason" or "read PATH: reason", with the path as
// given and the operating system's reason. A directory opens and then fails
// to read.
#pragma once

#include <expected>
#include <string>

#include "base/error.h"

namespace base {

// Opens an existing file read-only and returns its descriptor, which the
// caller closes.
[[nodiscard]] std::expected<int, Error> OpenForReading(const std::string& path);

[[nodiscard]] std::expected<std::string, Error> ReadFile(const std::string& path);

}  // namespace base

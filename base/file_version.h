// FileVersion: what tells one content of a regular file from another while
// it is open: its size and its last modification time (nanoseconds).
//
// A program that writes a file in place (an export, a copy, a sync still
// running) changes one or both; comparing the version taken before the
// first read with the one after the last shows whether the bytes read all
// belong to one content. A file replaced by renaming another over its name
// keeps its version: the open file is still the old one, read whole.
#pragma once

#include <cstdint>
#include <optional>

#include "base/file_descriptor.h"
#include "platform/files.h"

namespace base {

// Size and modification time (nanoseconds since 1970).
using FileVersion = platform::FileVersion;

// The version of the open `file`; none when it is not a regular file (a
// pipe, a terminal, a device, a folder), whose content has no version.
inline std::optional<FileVersion> VersionOf(const FileDescriptor& file) {
  return platform::VersionOf(file.get());
}

}  // namespace base

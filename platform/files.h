// Files read as bytes: opening an existing file for reading, reading it piece
// by piece, closing it, and the version of a regular file's content.
//
// A file is read exactly as it is stored, on every system: no line ends are
// translated, and no byte ends the file early (Windows' text mode takes
// 0x1A, Ctrl-Z, for the end of a file; here it is data like any other
// byte). Paths are UTF-8, as the command line gives them
// (platform/process.h), of any length (on Windows too, past its 260
// characters), and a failure names them as given. While a file is open
// here, other programs may go on reading and writing it, but (on Windows)
// not delete or rename it; programs this process starts do not inherit it.
//
// Failures come back as the operating system's own reason: C's strerror
// words ("No such file or directory") on POSIX systems, FormatMessageW's
// ("The system cannot find the file specified.") on Windows. A folder
// opens, and then fails to read ("Is a directory"; on Windows the system's
// text for what reading it gives).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace platform {

// Opens the existing file `path` read-only and returns its descriptor (0 or
// more), for CloseFile to close.
[[nodiscard]] std::expected<int, std::string> OpenForReading(const std::string& path);

// Reads up to buffer.size() bytes of the open file `fd` into the front of
// `buffer`; returns how many, 0 only at the end of the file (a pipe whose
// writers have all gone has ended) or for an empty buffer. A read
// interrupted by a signal is tried again.
[[nodiscard]] std::expected<size_t, std::string> ReadSome(int fd, std::span<char> buffer);

// Closes `fd`, once: even a close that reports a failure has released it.
void CloseFile(int fd);

// What tells one content of a regular file from another while it is open:
// its size and its last modification time (nanoseconds since 1970; Windows
// keeps it to 100 ns).
struct FileVersion {
  int64_t size = 0;
  int64_t modified_seconds = 0;
  int64_t modified_nanoseconds = 0;

  bool operator==(const FileVersion&) const = default;
};

// The version of the open file `fd`; none when it is not a regular file (a
// pipe, a terminal or console, a device, a folder), or for -1.
std::optional<FileVersion> VersionOf(int fd);

}  // namespace platform

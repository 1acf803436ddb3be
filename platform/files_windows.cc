#include "platform/files.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "platform/win32.h"

namespace platform {

namespace {

HANDLE HandleOf(int fd) {
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// FILETIME counts 100 ns from 1601; this many of them lie before 1970.
constexpr int64_t kTicksBefore1970 = 116'444'736'000'000'000;
constexpr int64_t kTicksPerSecond = 10'000'000;

}  // namespace

std::expected<int, std::string> OpenForReading(const std::string& path) {
  // The handle is read with ReadFile, which knows no text mode. Others may
  // read and write the file meanwhile; without FILE_SHARE_DELETE nobody can
  // delete or rename it while it is open. Backup semantics let a folder
  // open, so that it fails as a read, as elsewhere.
  const HANDLE file =
      CreateFileW(win32::FilePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(win32::SystemMessage(GetLastError()));
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    return std::unexpected(win32::SystemMessage(ERROR_TOO_MANY_OPEN_FILES));
  }
  return fd;
}

std::expected<size_t, std::string> ReadSome(int fd, std::span<char> buffer) {
  const HANDLE file = HandleOf(fd);
  if (file == INVALID_HANDLE_VALUE)
    return std::unexpected(win32::SystemMessage(ERROR_INVALID_HANDLE));
  const DWORD wanted = static_cast<DWORD>(std::min<size_t>(buffer.size(), 1u << 30));
  DWORD read = 0;
  if (ReadFile(file, buffer.data(), wanted, &read, nullptr)) return read;
  const DWORD error = GetLastError();
  // The writing end of a pipe closed: the data has ended.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  return std::unexpected(win32::SystemMessage(error));
}

void CloseFile(int fd) { ::_close(fd); }

std::optional<FileVersion> VersionOf(int fd) {
  const HANDLE file = HandleOf(fd);
  BY_HANDLE_FILE_INFORMATION info;
  if (file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  const int64_t size = static_cast<int64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  const int64_t ticks =
      static_cast<int64_t>(static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                           info.ftLastWriteTime.dwLowDateTime) -
      kTicksBefore1970;
  // Floor division: a time before 1970 still has 0 <= nanoseconds < 1 s.
  int64_t seconds = ticks / kTicksPerSecond;
  int64_t rest = ticks % kTicksPerSecond;
  if (rest < 0) {
    --seconds;
    rest += kTicksPerSecond;
  }
  return FileVersion{size, seconds, rest * 100};
}

}  // namespace platform

#include "platform/standard_streams.h"

#include <algorithm>
#include <string>

#include "platform/win32.h"

namespace platform {

namespace {

// The most one WriteFile or WriteConsoleW call is given.
constexpr size_t kLargestWrite = 1 << 20;

bool IsClosed(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return true;
  // A value left over from the parent, that names nothing in this process.
  SetLastError(NO_ERROR);
  return GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() == ERROR_INVALID_HANDLE;
}

}  // namespace

const char* NullDevice() { return "NUL"; }

std::expected<void, std::string> OpenClosedStandardStreams() {
  for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    if (!IsClosed(GetStdHandle(stream))) continue;
    // Not inherited: a program started later gets the standard handles it is
    // given.
    const HANDLE null_device =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (null_device == INVALID_HANDLE_VALUE)
      return std::unexpected(win32::SystemMessage(GetLastError()));
    SetStdHandle(stream, null_device);
  }
  return {};
}

void IgnoreBrokenPipes() {}

void WriteAll(StandardStream stream, std::string_view text) {
  const HANDLE handle =
      GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (IsClosed(handle)) return;
  // Text from Windows' narrow calls (the driver's FormatMessageA) is in the
  // ANSI code page, which is UTF-8 only where the manifest's activeCodePage
  // applies (Windows 10 1903 and later): nothing but UTF-8 goes out.
  const std::string valid = win32::ValidUtf8(text, GetACP());
  text = valid;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    std::wstring wide = win32::Utf16(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD written = 0;
      const DWORD length = static_cast<DWORD>(std::min(rest.size(), kLargestWrite));
      if (!WriteConsoleW(handle, rest.data(), length, &written, nullptr) || written == 0) return;
      rest.remove_prefix(written);
    }
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD length = static_cast<DWORD>(std::min(text.size(), kLargestWrite));
    if (!WriteFile(handle, text.data(), length, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

}  // namespace platform

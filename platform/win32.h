// What the *_windows.cc files of platform/ share: UTF-8 and UTF-16, and
// Windows' error codes worded as on other systems. Windows only.
#pragma once

// Windows' min and max macros would hide std::min and std::max.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-8 text as UTF-16, as Windows' wide-character calls take it; a byte
// that is not UTF-8 becomes U+FFFD.
std::wstring Utf16(std::string_view utf8);

// UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view utf16);

// The reason for a failure with the error code `error` (GetLastError()), as
// C's strerror words it for the nearest errno value: "No such file or
// directory" for a missing file or folder, "Permission denied" for a file
// that is locked or not readable, "Input/output error" for the rest.
std::string Reason(DWORD error);

}  // namespace platform::win32

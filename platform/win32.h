// What the *_windows.cc files of platform/ share: UTF-8 and UTF-16, text in
// a legacy code page made UTF-8, Windows' own words for its error codes,
// long paths, and the console-control handler. Windows only.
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

// `text` as valid UTF-8: what is UTF-8 already stays as it is, and each run
// of bytes that is not is read in `code_page` (such as the ANSI code page,
// GetACP(), in which Windows' narrow calls word their messages). In
// CP_UTF8, or where the code page cannot read them, each such byte becomes
// U+FFFD.
std::string ValidUtf8(std::string_view text, UINT code_page);

// Windows' own message for the error code `error` (GetLastError()), as
// FormatMessageW words it: in English (United States) where Windows has
// that language, else in the user's; as UTF-8, without the line break and
// spaces it ends in. "system error N" when Windows has no text for it.
std::string SystemMessage(DWORD error);

// The path Windows' wide-character file calls are given for the UTF-8 path
// `path`, of any length: as it is while its full form is shorter than
// MAX_PATH (260), else that full form (the working folder put in front, "."
// and ".." resolved, "/" read as "\") in the extended-length form, "\\?\C:\..."
// or "\\?\UNC\server\share\...", which knows no such limit.
std::wstring FilePath(const std::string& path);

// The console-control handler (SetConsoleCtrlHandler) that OnConsoleInterrupt
// installs (platform/process.h): calls the function given there, which ends
// the process. Returns FALSE, leaving the event to the next handler, when
// none was given.
BOOL WINAPI ConsoleControlHandler(DWORD event);

}  // namespace platform::win32

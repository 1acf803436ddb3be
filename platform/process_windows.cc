#include "platform/process.h"

#include <stdlib.h>

#include "platform/win32.h"
// After <windows.h>, which it needs.
#include <shellapi.h>

namespace platform {

void ExitNow(int status) {
  // Unlike ExitProcess, which notifies every library first, and a library
  // may wait for a lock that a thread held when the others were ended.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ::_exit(status);  // not reached
}

std::vector<std::string> CommandLineArguments(int /*argc*/, char** /*argv*/) {
  // argv holds the arguments in the ANSI code page, with a "?" for each
  // character that it cannot show: a path of such letters would name
  // another file, or none.
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(win32::Utf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const std::wstring wide_name = win32::Utf16(name);
  std::wstring value(64, L'\0');
  while (true) {
    SetLastError(NO_ERROR);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return win32::Utf8(value);
    }
    value.resize(length);  // the room needed, the terminating null included
  }
}

void SetEnvironment(const std::string& name, const std::string& value) {
  // The C library's copy of the environment, which getenv reads, and the
  // process's own, which programs started inherit: _wputenv sets both.
  (void)::_wputenv(win32::Utf16(name + "=" + value).c_str());
}

long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

void RemoveSharedMemory(const std::string& /*name*/) {}

}  // namespace platform

#include "platform/process.h"

#include <stdlib.h>

#include <atomic>

#include "platform/win32.h"

// The C library's own reading of the wide command line (msvcrt.dll), by the
// same rules as its narrow argv; the last argument is its _startupinfo, a
// struct of one int. (CommandLineToArgvW would bring in shell32.dll, and
// with it user32.dll and the desktop: more that can fail as a program
// starts.)
extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                                      int expand_wildcards, int* startup_info);

namespace platform {

namespace {

std::atomic<void (*)()> interrupt_handler{nullptr};

}  // namespace

BOOL WINAPI win32::ConsoleControlHandler(DWORD /*event*/) {
  void (*interrupted)() = interrupt_handler.load();
  if (interrupted == nullptr) return FALSE;
  interrupted();
  return TRUE;
}

void EndCrashesWithoutDialogs() {
  // Keeps what is set already (a parent's choice is inherited).
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
               SEM_NOOPENFILEERRORBOX);
}

void OnConsoleInterrupt(void (*interrupted)()) {
  interrupt_handler.store(interrupted);
  SetConsoleCtrlHandler(&win32::ConsoleControlHandler, TRUE);
}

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
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  int new_mode = 0;
  std::vector<std::string> arguments;
  if (__wgetmainargs(&count, &wide, &environment, 0, &new_mode) < 0 || wide == nullptr) {
    return arguments;
  }
  for (int i = 0; i < count; ++i) arguments.push_back(win32::Utf8(wide[i]));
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

/*
 * Maps the process calls straight onto POSIX; the two that matter only on Windows do nothing.
 */
#include "platform/process.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

void ExitNow(int status) { ::_exit(status); }

void EndCrashesWithoutDialogs() {}

void OnConsoleInterrupt(void (* /*interrupted*/)()) {}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  // Stops before argv[argc], the null pointer that ends the array, from which no string can be
  // built.
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return value;
}

void SetEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

long ProcessId() { return static_cast<long>(::getpid()); }

// The result is dropped, so a name with no object is no error.
void RemoveSharedMemory(const std::string& name) { (void)::shm_unlink(name.c_str()); }

}  // namespace platform

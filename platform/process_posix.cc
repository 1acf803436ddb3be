#include "platform/process.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

void ExitNow(int status) { ::_exit(status); }

void SetEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

long ProcessId() { return static_cast<long>(::getpid()); }

void RemoveSharedMemory(const std::string& name) { (void)::shm_unlink(name.c_str()); }

}  // namespace platform

// What ending the process and its environment look like on this system.
//
// Everything the tool does that differs by operating system lives in
// platform/: a header says what a call does on every system, and files named
// *_posix.cc, *_linux.cc or *_windows.cc hold the ways of each (CMake builds
// those of the system it builds for).
#pragma once

#include <string>

namespace platform {

// Ends the process at once with `status`: no exit handlers, no destructors,
// no waiting for any thread, whatever those threads are blocked in.
[[noreturn]] void ExitNow(int status);

// Sets the environment variable `name` to `value` for this process (and the
// programs it starts), replacing any value it had.
void SetEnvironment(const std::string& name, const std::string& value);

// This process's id.
long ProcessId();

// Removes the shared-memory object `name` (such as "/name") when there is
// one; where the system keeps no such objects, does nothing. A mapping of it
// that is open stays valid.
void RemoveSharedMemory(const std::string& name);

}  // namespace platform

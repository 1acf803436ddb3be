// What ending the process, its command line and its environment look like
// on this system.
//
// Everything the tool does that differs by operating system lives in
// platform/: a header says what a call does on every system, and files named
// *_posix.cc, *_linux.cc or *_windows.cc hold the ways of each (CMake builds
// those of the system it builds for).
//
// Text is UTF-8 throughout: arguments, environment values and paths (on
// Windows, where the narrow argv and environment hold only what the ANSI
// code page can show, they are read as UTF-16 and converted).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Ends the process at once with `status`: no exit handlers, no destructors,
// no waiting for any thread, whatever those threads are blocked in.
[[noreturn]] void ExitNow(int status);

// Makes a crash end the process at once, for unattended runs (a scheduled
// task): on Windows no dialog box waits for someone to close it, and no
// "insert a disk" box for a drive without a medium (SetErrorMode). Elsewhere
// a crash ends the process already.
void EndCrashesWithoutDialogs();

// On Windows, has `interrupted` called, on a thread of its own, when the
// user interrupts the process from its console: Ctrl-C, Ctrl-Break, closing
// the console window, logging off or shutting down. `interrupted` must end
// the process (Windows ends it anyway when the handler returns, with status
// 0xC000013A, which batch files read as success). Elsewhere nothing is
// installed: SIGINT and the other signals end the process as they do by
// default.
void OnConsoleInterrupt(void (*interrupted)());

// The arguments of the process's command line, the program name first, as
// main() received them in argc and argv (which Windows ignores, reading
// the command line itself).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The value of the environment variable `name`; none when it is not set.
std::optional<std::string> EnvironmentVariable(const std::string& name);

// Sets the environment variable `name` to `value`, not empty, for this
// process (and the programs it starts), replacing any value it had.
void SetEnvironment(const std::string& name, const std::string& value);

// This process's id.
long ProcessId();

// Removes the shared-memory object `name` (such as "/name") when there is
// one; where the system keeps no such objects, does nothing. A mapping of it
// that is open stays valid.
void RemoveSharedMemory(const std::string& name);

}  // namespace platform

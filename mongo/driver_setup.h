// StartDriver: the database driver's process-wide set-up, made once, first
// thing in main(): a process may end at once from any point after it (a
// fatal problem, a signal), and must leave nothing behind then.
//
// - The driver's counters file (/dev/shm/mongoc-<pid> on Linux) is gone
//   once it returns, whether the library made it as it loaded (as Debian's
//   1.x packages do) or would make it when started (the driver is told not
//   to), and a name of this process id that an earlier process left in
//   /dev/shm makes no warning: the program removes it as it starts, before
//   the library's own start (platform/before_libraries.h).
// - The driver's legacy log lines never reach standard error: the tool's
//   standard error holds only its own log lines, and the driver's may quote
//   the connection string. Every failure reaches the user as an error value
//   instead. (Each client silences the driver's structured log as well.)
//
// Contacts nothing. Later calls do nothing; thread-safe.
#pragma once

namespace mongo {

void StartDriver();

}  // namespace mongo

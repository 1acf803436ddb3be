// PrepareProcess: the first call of every main() of the tool, before
// anything opens a file or a socket.
//
// The tool is started by people, cron, supervisors and pipelines, any of
// which may hand it closed standard descriptors or a reader of its output
// that goes away. PrepareProcess makes what a run does independent of that:
// - The standard streams are open afterwards; each one that was closed is
//   opened on the null device (/dev/null, or NUL on Windows). Otherwise the
//   CSV file or the database connection would take its place, and progress
//   or log lines written "to standard output" would go into it.
// - A write to a pipe nobody reads any more fails (and is ignored, as every
//   failed write of a progress or log line is) instead of ending the process
//   in the middle of the database work (SIGPIPE is ignored, for the
//   process's life).
// (platform/standard_streams.h)
// - A crash ends the process without a dialog box that waits for someone
//   (Windows), and an interruption from the console (Ctrl-C, Ctrl-Break,
//   closing the window; Windows) is a fatal report, Interrupted(), so that
//   it ends with exit status 1 and a log line rather than Windows' own
//   status, which batch files read as success. On Linux the signals end
//   the process as they do by default.
// - The database driver is started (mongo/driver_setup.h), so that a process
//   that ends at once from here on leaves none of its files behind.
#pragma once

#include "base/error.h"

namespace cmd_upload {

// Fails only when a closed stream cannot be replaced: "open /dev/null:
// reason" ("open NUL: reason" on Windows). Streams already open are left
// exactly as they are.
[[nodiscard]] base::Status PrepareProcess();

// The log line of an interrupted run.
inline constexpr char kInterruptedMessage[] =
    "interrupted (Ctrl-C, Ctrl-Break or the console closed): the collection may be partly loaded";

// Reports the run as interrupted and ends the process at once with exit
// status 1, as a fatal report does (nothing flushed or disconnected).
[[noreturn]] void Interrupted();

}  // namespace cmd_upload

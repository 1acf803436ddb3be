// The standard streams of the process: input, output and error.
//
// People, cron, supervisors and pipelines start the tool, and any of them
// may hand it a standard stream closed, or a reader of its output that goes
// away. These calls make the tool behave the same whatever it was handed.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform {

enum class StandardStream { kOutput, kError };

// The name of the null device: "/dev/null" ("NUL" on Windows).
const char* NullDevice();

// Opens the null device on each standard stream (input, output, error) that
// is closed, and leaves the open ones as they are. Otherwise the first files
// and connections the process opens would take their places (descriptors 0
// to 2 on POSIX systems), and lines written to standard output would go
// into them. Fails with the system's reason when the null device cannot be
// opened. Call it before anything else opens a file or a socket.
[[nodiscard]] std::expected<void, std::string> OpenClosedStandardStreams();

// Makes a write to a pipe that nobody reads any more fail, as any failed
// write, instead of ending the process: SIGPIPE is ignored for the rest of
// the process's life (Windows sends no such signal).
void IgnoreBrokenPipes();

// Writes all of `text` (UTF-8) to `stream` at once, unbuffered; failures are
// ignored, as there is nowhere left to report them. On Windows a console
// gets the text as UTF-16, so that it shows as written whatever the
// console's code page; a file or pipe gets the UTF-8 bytes. Only UTF-8
// goes out: on Windows bytes that are not UTF-8 (Windows' narrow messages,
// in the ANSI code page) are read in the ANSI code page first.
void WriteAll(StandardStream stream, std::string_view text);

}  // namespace platform

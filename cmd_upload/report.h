// Reporting to the terminal: progress on standard output, log lines on
// standard error.
//
// A log line is a 20-character local date-and-time header
// ("2026/12/15 08:30:00 "), the message, and a line break unless the
// message already ends in one. Every line goes out in a single write, at
// once, so nothing waits in a buffer when the process ends.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "base/reporter.h"

namespace cmd_upload {

std::string LogLine(const std::tm& local_time, std::string_view message);

// Writes a log line with the current local time to standard error.
void LogToStderr(std::string_view message);

// Logs `message` and ends the process with exit status 1 at once: no
// further step runs, and nothing of the run is closed or disconnected.
[[noreturn]] void Fatal(std::string_view message);

class TerminalReporter final : public base::Reporter {
 public:
  void Progress(std::string_view line) override;
  void Notice(std::string_view message) override;
};

}  // namespace cmd_upload

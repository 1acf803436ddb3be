#include "cmd_upload/report.h"

#include <cstdio>

#include "platform/local_time.h"
#include "platform/process.h"
#include "platform/standard_streams.h"

namespace cmd_upload {

std::string LogLine(const std::tm& local_time, std::string_view message) {
  char header[64];  // room for any int fields, though a real date needs 20
  std::snprintf(header, sizeof header, "%04d/%02d/%02d %02d:%02d:%02d ", local_time.tm_year + 1900,
                local_time.tm_mon + 1, local_time.tm_mday, local_time.tm_hour, local_time.tm_min,
                local_time.tm_sec);
  std::string line = header;
  line += message;
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}

void LogToStderr(std::string_view message) {
  platform::WriteAll(platform::StandardStream::kError,
                     LogLine(platform::LocalTime(std::time(nullptr)), message));
}

void Fatal(std::string_view message) {
  LogToStderr(message);
  // Nothing of the run is closed or disconnected, and nothing waits: not for
  // the database client's threads, whatever the network or the resolver
  // holds them in.
  platform::ExitNow(1);
}

void TerminalReporter::Progress(std::string_view line) {
  std::string text(line);
  text += '\n';
  platform::WriteAll(platform::StandardStream::kOutput, text);
}

void TerminalReporter::Notice(std::string_view message) { LogToStderr(message); }

}  // namespace cmd_upload

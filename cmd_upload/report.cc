#include "cmd_upload/report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/process.h"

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

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
}

void LogToStderr(std::string_view message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  WriteAll(STDERR_FILENO, LogLine(local, message));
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
  WriteAll(STDOUT_FILENO, text);
}

void TerminalReporter::Notice(std::string_view message) { LogToStderr(message); }

}  // namespace cmd_upload

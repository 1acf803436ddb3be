#include "cmd_upload/entry.h"

#include <new>
#include <optional>
#include <string>

#include "cmd_upload/options.h"
#include "cmd_upload/report.h"
#include "cmd_upload/run.h"
#include "platform/process.h"
#include "platform/standard_streams.h"

namespace cmd_upload {

int Main(std::string_view program, std::span<const std::string_view> args,
         std::chrono::steady_clock::duration deadline_length) {
  auto options = ParseOptions(args);
  if (!options) {
    std::string text;
    if (!options.error().help) text = options.error().message + "\n";
    text += UsageText(program);
    platform::WriteAll(platform::StandardStream::kError, text);
    return options.error().help ? 0 : 2;
  }
  TerminalReporter reporter;
  try {
    const std::optional<std::string> connection_string =
        platform::EnvironmentVariable(kConnectionStringVariable);
    return Run(*options, connection_string ? connection_string->c_str() : nullptr, deadline_length,
               reporter);
  } catch (const std::bad_alloc&) {
    // The input is held in memory whole; one too big for it ends the run
    // as any other fatal problem does, not with an abort.
    Fatal("out of memory");
  }
}

}  // namespace cmd_upload

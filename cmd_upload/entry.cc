#include "cmd_upload/entry.h"

#include <cstdlib>
#include <new>
#include <string>

#include "cmd_upload/options.h"
#include "cmd_upload/report.h"
#include "cmd_upload/run.h"

namespace cmd_upload {

int Main(std::string_view program, std::span<const std::string_view> args,
         std::chrono::steady_clock::duration deadline_length) {
  auto options = ParseOptions(args);
  if (!options) {
    std::string text;
    if (!options.error().help) text = options.error().message + "\n";
    text += UsageText(program);
    WriteAll(2, text);
    return options.error().help ? 0 : 2;
  }
  TerminalReporter reporter;
  try {
    return Run(*options, std::getenv(kConnectionStringVariable), deadline_length, reporter);
  } catch (const std::bad_alloc&) {
    // The input is held in memory whole; one too big for it ends the run
    // as any other fatal problem does, not with an abort.
    Fatal("out of memory");
  }
}

}  // namespace cmd_upload

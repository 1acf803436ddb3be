// cmd_upload: seeds the survey work queue from a respondent CSV file.
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cmd_upload/options.h"
#include "cmd_upload/report.h"
#include "cmd_upload/run.h"

int main(int argc, char** argv) {
  const std::string_view program = argc > 0 ? argv[0] : "cmd_upload";
  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  auto options = cmd_upload::ParseOptions(args);
  if (!options) {
    std::string text;
    if (!options.error().help) text = options.error().message + "\n";
    text += cmd_upload::UsageText(program);
    cmd_upload::WriteAll(2, text);
    return options.error().help ? 0 : 2;
  }
  cmd_upload::TerminalReporter reporter;
  constexpr auto kRunDeadline = std::chrono::seconds(180);
  try {
    return cmd_upload::Run(*options, std::getenv(cmd_upload::kConnectionStringVariable),
                           kRunDeadline, reporter);
  } catch (const std::bad_alloc&) {
    // The input is held in memory whole; one too big for it ends the run
    // as any other fatal problem does, not with an abort.
    cmd_upload::Fatal("out of memory");
  }
}

// cmd_upload: seeds the survey work queue from a respondent CSV file.
#include <string>
#include <string_view>
#include <vector>

#include "cmd_upload/entry.h"
#include "cmd_upload/process_setup.h"
#include "cmd_upload/report.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  if (auto prepared = cmd_upload::PrepareProcess(); !prepared) {
    cmd_upload::Fatal(prepared.error().message);
  }
  // Owns the text that `program` and `args` view, so it must stay alive and unmodified until Main
  // returns.
  const std::vector<std::string> arguments = platform::CommandLineArguments(argc, argv);
  // An empty argument list is possible; the usage text is then headed by the fixed name, and the
  // loop below adds nothing.
  const std::string_view program =
      arguments.empty() ? std::string_view("cmd_upload") : std::string_view(arguments[0]);
  std::vector<std::string_view> args;
  for (size_t i = 1; i < arguments.size(); ++i) args.emplace_back(arguments[i]);
  return cmd_upload::Main(program, args, cmd_upload::kRunDeadline);
}

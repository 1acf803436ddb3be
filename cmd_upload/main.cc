// cmd_upload: seeds the survey work queue from a respondent CSV file.
#include <algorithm>
#include <string_view>
#include <vector>

#include "cmd_upload/entry.h"
#include "cmd_upload/process_setup.h"
#include "cmd_upload/report.h"

int main(int argc, char** argv) {
  if (auto prepared = cmd_upload::PrepareProcess(); !prepared) {
    cmd_upload::Fatal(prepared.error().message);
  }
  const std::string_view program = argc > 0 ? argv[0] : "cmd_upload";
  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  return cmd_upload::Main(program, args, cmd_upload::kRunDeadline);
}

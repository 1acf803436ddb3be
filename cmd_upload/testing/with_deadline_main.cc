// cmd_upload_with_deadline MS [OPTION...]: the tool with a run deadline of MS
// milliseconds instead of 180 s, for tests of what happens when it passes.
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "cmd_upload/entry.h"
#include "cmd_upload/process_setup.h"
#include "cmd_upload/report.h"

int main(int argc, char** argv) {
  if (auto prepared = cmd_upload::PrepareProcess(); !prepared) {
    cmd_upload::Fatal(prepared.error().message);
  }
  if (argc < 2) {
    cmd_upload::WriteAll(2, "usage: cmd_upload_with_deadline MS [OPTION...]\n");
    return 2;
  }
  const auto deadline = std::chrono::milliseconds(std::strtoll(argv[1], nullptr, 10));
  const std::vector<std::string_view> args(argv + 2, argv + argc);
  return cmd_upload::Main("cmd_upload", args, deadline);
}

// cmd_upload_with_deadline MS [OPTION...]: the tool with a run deadline of MS
// milliseconds instead of 180 s, for tests of what happens when it passes.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cmd_upload/entry.h"
#include "cmd_upload/process_setup.h"
#include "cmd_upload/report.h"
#include "platform/process.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  if (auto prepared = cmd_upload::PrepareProcess(); !prepared) {
    cmd_upload::Fatal(prepared.error().message);
  }
  const std::vector<std::string> arguments = platform::CommandLineArguments(argc, argv);
  if (arguments.size() < 2) {
    platform::WriteAll(platform::StandardStream::kError,
                       "usage: cmd_upload_with_deadline MS [OPTION...]\n");
    return 2;
  }
  // The deadline is a steady-clock duration (nanoseconds); a longer one than
  // it can hold is held to the longest, about 292 years.
  constexpr long long kLongestMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::duration::max())
                                       .count();
  const long long ms = std::clamp(std::strtoll(arguments[1].c_str(), nullptr, 10), 0LL, kLongestMs);
  const auto deadline = std::chrono::milliseconds(ms);
  const std::vector<std::string_view> args(arguments.begin() + 2, arguments.end());
  return cmd_upload::Main("cmd_upload", args, deadline);
}

// The program behind main(): options, usage, one run, its exit status.
#pragma once

#include <chrono>
#include <span>
#include <string_view>

namespace cmd_upload {

// The length of the run deadline of the installed tool.
inline constexpr std::chrono::seconds kRunDeadline{180};

// Parses `args` (the arguments after the program name), prints the usage
// under the name `program` when asked or when they are wrong, and otherwise
// runs one upload whose database work ends by `deadline_length`. Returns
// the exit status (a fatal problem ends the process with 1 itself).
int Main(std::string_view program, std::span<const std::string_view> args,
         std::chrono::steady_clock::duration deadline_length);

}  // namespace cmd_upload

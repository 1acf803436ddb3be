// Command-line options of cmd_upload.
//
// ParseOptions reads the arguments that follow the program name. Options are
// written -name, --name, -name=value or --name=value; a string option without
// "=" takes the next argument as its value, whatever it looks like. Parsing
// stops silently at the first argument that is not an option (an empty
// argument, a lone "-", or one not starting with "-"), and after a lone "--";
// anything left is ignored. An undefined -h or -help asks for help. Every other
// problem is reported as a single line for the caller to print, followed by
// UsageText, on stderr. The option values are not checked for meaning.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace cmd_upload {

struct Options {
  std::string kind = "faculty";  // -type
  std::string csv_path;          // -csv; empty means <kind>_needed.csv
  bool drop = true;              // -drop
};

// Why ParseOptions returned no Options: either help was asked for (exit 0 after
// printing the usage) or an option was wrong (`message` is the error line,
// without a trailing newline).
struct OptionProblem {
  bool help = false;
  std::string message;
};

[[nodiscard]] std::expected<Options, OptionProblem> ParseOptions(
    std::span<const std::string_view> args);

// Returns the usage text for `program` (the path as invoked); every line,
// the last included, ends with "\n".
std::string UsageText(std::string_view program);

}  // namespace cmd_upload

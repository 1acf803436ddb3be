/*
 * Turns an argument list into Options in one pass from left to right, and builds the usage text.
 * ParseOptions splits each argument into a name and an optional value, handles the boolean option
 * itself and finds the others through StringOption, which hands back the member to write to. A
 * later setting overwrites an earlier one, and the first problem ends the pass, so the caller
 * never sees half-filled Options.
 */
#include "cmd_upload/options.h"

#include <array>
#include <optional>
#include <utility>

#include "base/quote.h"

namespace cmd_upload {

namespace {

std::unexpected<OptionProblem> Problem(std::string message) {
  return std::unexpected<OptionProblem>(OptionProblem{false, std::move(message)});
}

// The spellings a boolean option accepts after "=".
std::optional<bool> ParseBool(std::string_view word) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0",     "f",     "F",
                                                             "FALSE", "false", "False"};
  for (std::string_view w : kTrue) {
    if (word == w) return true;
  }
  for (std::string_view w : kFalse) {
    if (word == w) return false;
  }
  // Matching is exact, so "yes", "fAlse" and an empty word end here, distinct from a parsed false.
  return std::nullopt;
}

// Points at the member of Options that a string option sets, or nullptr for
// a name that is not a string option.
std::string* StringOption(Options& options, std::string_view name) {
  if (name == "type") return &options.kind;
  if (name == "csv") return &options.csv_path;
  return nullptr;
}

}  // namespace

std::expected<Options, OptionProblem> ParseOptions(std::span<const std::string_view> args) {
  Options options;
  size_t next = 0;
  while (next < args.size()) {
    const std::string_view arg = args[next];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" ends the options
      dashes = 2;
    }
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Problem("bad flag syntax: " + std::string(arg));
    }
    // From here on `next` is the argument after this one, which a string option without "=" may
    // still take.
    ++next;

    std::optional<std::string_view> value;
    // Only the first "=" splits: "csv=a=b" gives the name "csv" and the value "a=b". The search
    // can start at 1 because a leading "=" was rejected above.
    if (const size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }

    if (name == "drop") {
      // A bare -drop leaves the next argument alone, so in "-drop false" the word "false" stops
      // the parse on the next turn.
      if (!value) {
        options.drop = true;
        continue;
      }
      const std::optional<bool> parsed = ParseBool(*value);
      if (!parsed) {
        return Problem("invalid boolean value " + base::Quote(*value) + " for -drop: parse error");
      }
      options.drop = *parsed;
      continue;
    }

    std::string* target = StringOption(options, name);
    if (target == nullptr) {
      if (name == "h" || name == "help") {
        return std::unexpected<OptionProblem>(OptionProblem{true, ""});
      }
      return Problem("flag provided but not defined: -" + std::string(name));
    }
    if (!value) {
      // Checked before args[next] is read, which would otherwise be past the end.
      if (next == args.size()) return Problem("flag needs an argument: -" + std::string(name));
      value = args[next++];
    }
    *target = std::string(*value);
  }
  return options;
}

std::string UsageText(std::string_view program) {
  std::string text = "Usage of ";
  text += program;
  text +=
      ":\n"
      "  -csv string\n"
      "    \toverride CSV path (default: <type>_needed.csv)\n"
      "  -drop\n"
      "    \tdrop collection before insert (default true)\n"
      "  -type string\n"
      "    \tfaculty | student (default \"faculty\")\n";
  return text;
}

}  // namespace cmd_upload

/*
 * Pins down how ParseOptions reads argument lists and how the usage text begins. Each row of the
 * main table pairs an argument list with one line of text, and Describe renders the parse outcome
 * in the same form, so a single string comparison covers all fields of Options, or the kind of
 * problem with its message. A new rule of the parser can therefore be tested by adding a row.
 */
#include "cmd_upload/options.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/quote.h"

namespace cmd_upload {
namespace {

// Renders a parse outcome as one line so that a table can state it exactly.
std::string Describe(const std::expected<Options, OptionProblem>& result) {
  // The failure is handled first, because the fields read further down exist only when parsing
  // succeeded.
  if (!result) {
    // Help is expected to carry no message; appending it makes a stray one show up as a mismatch
    // with "help".
    if (result.error().help) return "help" + result.error().message;
    return "error: " + result.error().message;
  }
  // Quoting makes an empty value visible as "" and keeps spaces inside a value apart from the
  // layout of the line.
  return "type=" + base::Quote(result->kind) + " csv=" + base::Quote(result->csv_path) +
         " drop=" + (result->drop ? "true" : "false");
}

// Both members hold views, which is sound for the table below because its rows are built from
// string literals, and those last as long as the program.
struct ParseCase {
  std::vector<std::string_view> args;
  std::string_view want;
};

TEST(ParseOptionsTest, Outcomes) {
  // Each row starts from fresh defaults. As `drop` is true by default, the rows for true spellings
  // set it to false first: "-drop=false" then "-drop=T" ends in true only if "T" was understood.
  // In the row "-type", "-csv", "x", the type takes "-csv" as its value and "x" then stops the
  // parse, so the path stays empty.
  const ParseCase cases[] = {
      // Defaults and plain settings.
      {{}, R"(type="faculty" csv="" drop=true)"},
      {{"-type", "student"}, R"(type="student" csv="" drop=true)"},
      {{"--type=student"}, R"(type="student" csv="" drop=true)"},
      {{"-csv", "in.csv", "-drop=false"}, R"(type="faculty" csv="in.csv" drop=false)"},
      {{"-type", "teacher"}, R"(type="teacher" csv="" drop=true)"},
      {{"-type", "student", "-type=faculty", "--type", "x"}, R"(type="x" csv="" drop=true)"},
      {{"-csv=a=b"}, R"(type="faculty" csv="a=b" drop=true)"},
      {{"-csv="}, R"(type="faculty" csv="" drop=true)"},
      {{"-csv", ""}, R"(type="faculty" csv="" drop=true)"},
      // A string option takes the next argument whatever it looks like.
      {{"-csv", "-drop"}, R"(type="faculty" csv="-drop" drop=true)"},
      {{"-csv", "--"}, R"(type="faculty" csv="--" drop=true)"},
      {{"-type", "-csv", "x"}, R"(type="-csv" csv="" drop=true)"},
      {{"-csv"}, "error: flag needs an argument: -csv"},
      {{"-type", "student", "--type"}, "error: flag needs an argument: -type"},
      // Booleans never take the next argument.
      {{"-drop=false", "-drop"}, R"(type="faculty" csv="" drop=true)"},
      {{"-drop", "false", "-type", "student"}, R"(type="faculty" csv="" drop=true)"},
      {{"--drop=FALSE"}, R"(type="faculty" csv="" drop=false)"},
      {{"-drop=0"}, R"(type="faculty" csv="" drop=false)"},
      {{"-drop=f"}, R"(type="faculty" csv="" drop=false)"},
      {{"-drop=False"}, R"(type="faculty" csv="" drop=false)"},
      {{"-drop=false", "-drop=T"}, R"(type="faculty" csv="" drop=true)"},
      {{"-drop=false", "-drop=True"}, R"(type="faculty" csv="" drop=true)"},
      {{"-drop=false", "-drop=1"}, R"(type="faculty" csv="" drop=true)"},
      {{"-drop="}, R"(error: invalid boolean value "" for -drop: parse error)"},
      {{"-drop=yes"}, R"(error: invalid boolean value "yes" for -drop: parse error)"},
      {{"-drop=fAlse"}, R"(error: invalid boolean value "fAlse" for -drop: parse error)"},
      {{"-drop=yes\t"}, R"(error: invalid boolean value "yes\t" for -drop: parse error)"},
      {{"-drop=\"1\""}, R"(error: invalid boolean value "\"1\"" for -drop: parse error)"},
      // Where parsing stops; the rest is ignored, errors included.
      {{"-type", "student", "extra", "-drop=false"}, R"(type="student" csv="" drop=true)"},
      {{"--", "-type", "student"}, R"(type="faculty" csv="" drop=true)"},
      {{"-drop=false", "--", "-bogus"}, R"(type="faculty" csv="" drop=false)"},
      {{"", "-type", "student"}, R"(type="faculty" csv="" drop=true)"},
      {{"-", "-type", "student"}, R"(type="faculty" csv="" drop=true)"},
      {{"x", "-bogus"}, R"(type="faculty" csv="" drop=true)"},
      // Help, in any spelling, wins only where it is reached.
      {{"-h"}, "help"},
      {{"-help"}, "help"},
      {{"--help"}, "help"},
      {{"-h=1"}, "help"},
      {{"--help=anything"}, "help"},
      {{"-type", "student", "-h", "-bogus"}, "help"},
      {{"-bogus", "-h"}, "error: flag provided but not defined: -bogus"},
      {{"extra", "-h"}, R"(type="faculty" csv="" drop=true)"},
      // Unknown names and bad syntax.
      {{"--verbose"}, "error: flag provided but not defined: -verbose"},
      {{"--verbose=3"}, "error: flag provided but not defined: -verbose"},
      {{"-Type", "student"}, "error: flag provided but not defined: -Type"},
      {{"-H"}, "error: flag provided but not defined: -H"},
      {{"-type=x", "-drops"}, "error: flag provided but not defined: -drops"},
      {{"---x"}, "error: bad flag syntax: ---x"},
      {{"-=x"}, "error: bad flag syntax: -=x"},
      {{"--=x"}, "error: bad flag syntax: --=x"},
      {{"---"}, "error: bad flag syntax: ---"},
  };
  for (const ParseCase& c : cases) {
    std::string joined;
    // Quoted one by one, so that the failure text shows empty arguments and where each one ends.
    for (std::string_view arg : c.args) joined += base::Quote(arg) + " ";
    // EXPECT rather than ASSERT, so that one failing row does not hide the rows after it.
    EXPECT_EQ(Describe(ParseOptions(c.args)), c.want) << "args: " << joined;
  }
}

// The process tests check the whole text; here, the program path that heads
// it is printed as given, whatever it holds.
TEST(UsageTextTest, NamesTheProgramAsInvoked) {
  // The names include a space, printf conversions, an empty string and UTF-8 bytes; "%s" and "%d"
  // would come out altered if the name were ever used as a format string.
  for (const std::string_view program :
       {"cmd_upload", "./build/cmd_upload", "/opt/my tools/%s %d", "", "pr\xC3\xB6gram"}) {
    const std::string text = UsageText(program);
    EXPECT_TRUE(text.starts_with("Usage of " + std::string(program) + ":\n  -csv string\n"))
        << text;
  }
}

}  // namespace
}  // namespace cmd_upload

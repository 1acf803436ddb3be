/*
 * Runs tables of header rows through CheckHeaderRow and CheckHeaderRowText and compares each
 * refusal with its full text. The expected messages come from constants and small builders that
 * all assume the name "in.csv", which both tests pass in. An empty expected error stands for a row
 * that must be accepted.
 */
#include "respondents/export_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "respondents/testing/read_csv.h"

namespace respondents {
namespace {

// Parses the whole text but judges its first record alone, as the row "Survey export 2026" above a
// "SrNo" line shows. The text must hold at least one record, because records[0] is not checked.
base::Status CheckHeader(std::string_view csv, RespondentKind kind) {
  const Records records = testing::ReadCsv(csv);
  return CheckHeaderRow(records[0], HeaderIndex(records[0]), kind, "in.csv");
}

// Spelt out instead of built from ColumnMap, so a change to the first, second or last title of the
// faculty map fails the cases that use it.
constexpr std::string_view kFacultyTitles =
    "in.csv: its header row names none of the faculty columns, such as \"First Name\", \"Last "
    "Name\" or \"Q40 Response (growth initiative)\"; export the survey with its own column "
    "titles, spelt exactly (case included), in the first row and run again";
// Differs from the faculty text in the kind's name and in the last title, which is the student
// map's final entry.
constexpr std::string_view kStudentTitles =
    "in.csv: its header row names none of the student columns, such as \"First Name\", \"Last "
    "Name\" or \"Q44 Response (growth)\"; export the survey with its own column titles, spelt "
    "exactly (case included), in the first row and run again";

// Takes the separator already worded as the message shows it: the word tabs, semicolons with the
// sign in brackets, or another character in quotes.
std::string Separated(std::string_view separator) {
  return "in.csv: its fields are separated by " + std::string(separator) +
         ", and the tool reads commas only; save it as CSV with \",\" as the field delimiter "
         "(LibreOffice: Save As, Text CSV, Edit filter settings; Excel: the list separator of "
         "Windows' region settings set to \",\") and run again";
}

// The kind the file seems to be comes first and the kind of the run second; swapping them would
// still compile, as both are plain strings.
std::string LooksLike(std::string_view other, std::string_view own, std::string_view title) {
  return "in.csv: it looks like the " + std::string(other) + " export, not the " +
         std::string(own) + " one: its header row has the " + std::string(other) + " column \"" +
         std::string(title) + "\" and none that only the " + std::string(own) +
         " export has; run with -type " + std::string(other) + " to load it";
}

// Each case goes through the reader first, so quoting, a byte-order mark and line ends are dealt
// with before the titles are compared.
TEST(ExportChecksTest, HeaderRows) {
  constexpr auto kFaculty = RespondentKind::kFaculty;
  constexpr auto kStudent = RespondentKind::kStudent;
  struct Case {
    std::string_view csv;
    RespondentKind kind;
    std::string error;  // empty: the header row passes
  };
  // The title named in a refusal follows map order, not row order: in the student case with both
  // "Q40 Response (growth initiative)" and "Employment Type", the second is expected although it
  // stands later in the row. Curly quotes and apostrophes around a title are part of it, so those
  // titles do not match. In "a;b<tab>c;d" two semicolons outnumber one tab, and the row is
  // reported as separated by semicolons.
  const Case cases[] = {
      // One title of the kind's map is enough, wherever it stands, trimmed.
      {"SrNo,First Name,Q15 Response (belonging practice)\n1,a,b\n", kFaculty, ""},
      {"Timestamp, Email \n", kFaculty, ""},
      {"Notes,Native State,Extra\nx,y,z\n", kStudent, ""},
      {"SrNo,Employment Type\n", kFaculty, ""},
      // Titles both maps share decide nothing on their own.
      {"SrNo,First Name,Last Name,Phone,Email,Gender,Native State\n", kFaculty, ""},
      {"SrNo,First Name,Last Name,Phone,Email,Gender,Native State\n", kStudent, ""},
      // None of the kind's titles: matched exactly, case included.
      {"SrNo\n1\n", kFaculty, std::string(kFacultyTitles)},
      {"SrNo\n1\n", kStudent, std::string(kStudentTitles)},
      {"srno,first name,last name,email\n1,a,b,c\n", kFaculty, std::string(kFacultyTitles)},
      {"SrNo,\xE2\x80\x9C"
       "First Name\xE2\x80\x9D,'Email'\n",
       kFaculty, std::string(kFacultyTitles)},
      {"\xEF\xBB\xBF"
       "FirstName,E-mail\n",
       kFaculty, std::string(kFacultyTitles)},
      {",,\n,,\n", kFaculty, std::string(kFacultyTitles)},
      {"Survey export 2026\nSrNo\n", kStudent, std::string(kStudentTitles)},
      // Another separator: the row reads as one field.
      {"SrNo;First Name;Last Name\r\n1;Asha;Nair\r\n", kFaculty, Separated("semicolons (\";\")")},
      {"SrNo;First Name\n", kStudent, Separated("semicolons (\";\")")},
      {"SrNo\tFirst Name\tEmail\n1\tAsha\ta@x\n", kFaculty, Separated("tabs")},
      {"a\tb;c\td\n", kFaculty, Separated("tabs")},
      {"a;b\tc;d\n", kFaculty, Separated("semicolons (\";\")")},
      // Excel's note of the separator in the first line.
      {"sep=;\nSrNo;First Name\n1;Asha\n", kFaculty, Separated("semicolons (\";\")")},
      {"sep=\t\nSrNo\tFirst Name\n", kFaculty, Separated("tabs")},
      {"sep=|\nSrNo|First Name\n", kStudent, Separated("\"|\"")},
      {"sep=;;\nx\n", kFaculty, Separated("semicolons (\";\")")},
      {"sep=ab\nx\n", kFaculty, std::string(kFacultyTitles)},
      // A title with a ';' of its own still counts when the kind's titles are
      // there.
      {"SrNo,First Name,Notes; misc\n", kFaculty, ""},
      // The other kind's export.
      {"SrNo,First Name,Field of Study,Q19 Response (belonging)\n", kFaculty,
       LooksLike("student", "faculty", "Field of Study")},
      {"SrNo,Q19 Response (belonging)\n", kFaculty,
       LooksLike("student", "faculty", "Q19 Response (belonging)")},
      {"SrNo,Email,Q40 Response (growth initiative),Employment Type\n", kStudent,
       LooksLike("faculty", "student", "Employment Type")},
      // Columns of both kinds: the kind's own decide.
      {"SrNo,Field of Study,Employment Type\n", kFaculty, ""},
      {"SrNo,Field of Study,Employment Type\n", kStudent, ""},
  };
  for (const Case& c : cases) {
    const base::Status status = CheckHeader(c.csv, c.kind);
    if (c.error.empty()) {
      // The text after << is evaluated only when the expectation fails, so error() is not called
      // on a status that passed.
      EXPECT_TRUE(status) << c.csv << ": " << status.error().message;
    } else {
      // ASSERT leaves the test at once, because the next line reads error(), which needs a failed
      // status. The cases after it are then not run.
      ASSERT_FALSE(status) << c.csv;
      EXPECT_EQ(status.error().message, c.error) << c.csv;
    }
  }
}

// A file the reader fails on is judged by its header row alone.
TEST(ExportChecksTest, HeaderRowText) {
  struct Case {
    // Bytes of the row alone, with or without its line end; "SrNo<tab>First Name" has none.
    std::string_view header_row;
    RespondentKind kind;
    std::string error;  // empty: passes
  };
  // The row with quotes inside an unquoted field also holds semicolons, yet it must pass: the
  // parse fails before any separator is looked for. The empty text passes because it yields no
  // record.
  const Case cases[] = {
      {"SrNo;First Name;Email\r\n", RespondentKind::kFaculty, Separated("semicolons (\";\")")},
      {"SrNo\tFirst Name", RespondentKind::kStudent, Separated("tabs")},
      {"SrNo,Field of Study\n", RespondentKind::kFaculty,
       LooksLike("student", "faculty", "Field of Study")},
      {"SrNo,First Name\n", RespondentKind::kFaculty, ""},
      // What does not read as one record is left to the reader's error.
      {"SrNo;\"First Name\";x\n", RespondentKind::kFaculty, ""},
      {"", RespondentKind::kFaculty, ""},
  };
  for (const Case& c : cases) {
    // Goes in by the raw-bytes entry point, but the messages expected are the same as for a parsed
    // row, since both end in CheckHeaderRow.
    const base::Status status = CheckHeaderRowText(c.header_row, c.kind, "in.csv");
    if (c.error.empty()) {
      EXPECT_TRUE(status) << c.header_row << ": " << status.error().message;
    } else {
      ASSERT_FALSE(status) << c.header_row;
      EXPECT_EQ(status.error().message, c.error) << c.header_row;
    }
  }
}

}  // namespace
}  // namespace respondents

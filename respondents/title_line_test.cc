/*
 * Tests the search for misplaced column titles and the source that keeps a file's opening lines.
 * The first test feeds texts straight to the check and compares whole messages; the second drains
 * the source through the CSV reader and looks at what was kept. The two halves are not run
 * together here.
 */
#include "respondents/title_line.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "base/byte_source.h"
#include "respondents/csv_reader.h"

namespace respondents {
namespace {

// Turns a pass into the empty string, so that passing and failing cases share one comparison.
std::string Check(std::string_view start, RespondentKind kind = RespondentKind::kFaculty) {
  const auto status = CheckTitlesOnFirstLine(start, kind, "in.csv");
  return status ? "" : status.error().message;
}

TEST(TitleLineTest, NamesTheLineOfTheTitles) {
  const std::string line2 =
      "in.csv: its column titles are on line 2, not on the first line; delete the line above "
      "them and run again";
  struct Case {
    std::string_view start;
    std::string error;  // empty: passes
  };
  // The passing cases include titles on line six, one past the search, and titles in the wrong
  // letter case, which do not match.
  const Case cases[] = {
      {"Faculty survey export 2026\nSrNo,First Name,Email\n1,Ann,a@x\n", line2},
      {"\xEF\xBB\xBF\"Faculty survey, 2026\"\r\nSrNo,First Name,Email\r\n", line2},
      {"Faculty survey export 2026,,\nSrNo,First Name,Email\n", line2},
      {"Report\nExported 2026-01-02\n\nSrNo,First Name\n",
       "in.csv: its column titles are on line 4, not on the first line; delete the lines above "
       "them and run again"},
      // Empty lines before the first row are the reader's to pass over.
      {"\n\nReport\nSrNo,Email\n",
       "in.csv: its column titles are on line 4, not on the first line; delete the lines above "
       "them and run again"},
      // The first row names titles, or no line of the first five does.
      {"SrNo,First Name\nReport,Email\n", ""},
      {"Report\n1\n2\n3\n4\nSrNo,First Name\n", ""},
      {"Report\nsrno,first name\n", ""},
      {"Report\nSrNo,\"First Name\n", ""},  // does not read as one record
      {"Report", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.start), c.error) << c.start;
  // The kind's own titles only.
  EXPECT_EQ(Check("Report\nSrNo,Q44 Response (growth)\n"), "");
  // The same text fails here because the Q44 title is in the student map alone; SrNo is in
  // neither.
  EXPECT_NE(Check("Report\nSrNo,Q44 Response (growth)\n", RespondentKind::kStudent), "");
}

TEST(TitleLineTest, FirstLinesKeepsTheFirstLinesAndHandsAllOn) {
  const std::string text = "a\nb\r\nc\nd\ne\nf\ng\n";
  // Size 1 splits lines across reads, while 4096 exceeds the whole text, so a single read may
  // carry more lines than are kept.
  for (const size_t chunk_size : {1, 3, 4096}) {
    base::StringSource source(text, chunk_size);
    FirstLines lines(source);
    const auto records = ReadRecords(lines);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), 7u);
    EXPECT_EQ(lines.Bytes(), "a\nb\r\nc\nd\ne\n") << chunk_size;
  }
  // Cut at its limit.
  const std::string long_line(kFirstLinesLimit + 10, 'x');
  base::StringSource source(long_line);
  FirstLines lines(source);
  EXPECT_EQ(lines.SizeHint(), long_line.size());
  ASSERT_TRUE(ReadRecords(lines));
  EXPECT_EQ(lines.Bytes().size(), kFirstLinesLimit);
}

}  // namespace
}  // namespace respondents

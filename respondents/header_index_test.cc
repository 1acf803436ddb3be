#include "respondents/header_index.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/utf8.h"
#include "respondents/csv_reader.h"
#include "respondents/testing/read_csv.h"

namespace respondents {
namespace {

std::string Utf8(char32_t rune) {
  std::string text;
  base::AppendRune(text, rune);
  return text;
}

TEST(TrimSpaceTest, TrimsEveryWhiteSpaceCodePoint) {
  const char32_t kWhite[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
                             0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                             0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  static_assert(std::size(kWhite) == 25);
  for (const char32_t rune : kWhite) {
    SCOPED_TRACE(static_cast<unsigned>(rune));
    const std::string space = Utf8(rune);
    EXPECT_EQ(TrimSpace(space + "a b" + space), "a b");
    EXPECT_EQ(TrimSpace(space + space), "");
  }
}

TEST(TrimSpaceTest, KeepsLookAlikes) {
  // Zero width no-break space (the byte-order mark), zero width space and the
  // Mongolian vowel separator are not White_Space.
  for (const char32_t rune : {char32_t{0xFEFF}, char32_t{0x200B}, char32_t{0x180E}}) {
    SCOPED_TRACE(static_cast<unsigned>(rune));
    const std::string text = Utf8(rune) + "a" + Utf8(rune);
    EXPECT_EQ(TrimSpace(" " + text + " "), text);
  }
}

TEST(TrimSpaceTest, Cases) {
  struct Case {
    std::string_view input;
    std::string_view want;
  };
  const Case kCases[] = {
      {"", ""},
      {"a", "a"},
      {" \t\n\v\f\r\xC2\xA0\xE3\x80\x80", ""},
      {"  a  b  ", "a  b"},
      // An invalid byte is not white space and stops trimming on its side.
      {"\xFF a \xFF", "\xFF a \xFF"},
      {" \xC2\xA0\xFF \xC2\xA0", "\xFF"},
      {" \xC2 ", "\xC2"},  // lead byte without its continuation
      {" \xA0 ", "\xA0"},  // continuation without its lead byte
      {"\xC0\xA0"
       "a\xC0\xA0",
       "\xC0\xA0"
       "a\xC0\xA0"},                 // overlong U+0020
      {"a\xE3\x80", "a\xE3\x80"},    // U+3000 cut short
      {"\x80\xE3\x80\x80", "\x80"},  // stray continuation before U+3000
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    EXPECT_EQ(TrimSpace(c.input), c.want);
  }
}

TEST(HeaderIndexTest, FindsTrimmedTitlesAndLaterDuplicatesWin) {
  const Records records = testing::ReadCsv("\" SrNo \",Name,\xC2\xA0Name\t,,x\n1,a,b,c,d\n");
  const HeaderIndex index(records[0]);
  EXPECT_EQ(index.Find("SrNo"), 0u);
  EXPECT_EQ(index.Find("Name"), 2u);
  EXPECT_EQ(index.Find(""), 3u);
  EXPECT_EQ(index.Find("x"), 4u);
  // The name asked for is matched exactly.
  EXPECT_EQ(index.Find(" SrNo "), std::nullopt);
  EXPECT_EQ(index.Find("srno"), std::nullopt);
  EXPECT_EQ(index.Find("Missing"), std::nullopt);
}

TEST(HeaderIndexTest, Cell) {
  const Records records = testing::ReadCsv("SrNo, Name ,Note\n1,\"  x\n\",\"\"\n");
  const HeaderIndex index(records[0]);
  const RecordView row = records[1];
  EXPECT_EQ(Cell(row, index, "SrNo"), "1");
  EXPECT_EQ(Cell(row, index, "Name"), "x");  // quotes do not protect spaces
  EXPECT_EQ(Cell(row, index, "Note"), "");
  EXPECT_EQ(Cell(row, index, "Missing"), "");
  EXPECT_EQ(Cell(row, index.Find("Name")), "x");
  EXPECT_EQ(Cell(row, std::nullopt), "");

  // A row from a narrower table has no field under the later titles.
  const Records narrow = testing::ReadCsv(" 7 \n");
  EXPECT_EQ(Cell(narrow[0], index, "SrNo"), "7");
  EXPECT_EQ(Cell(narrow[0], index, "Name"), "");
}

}  // namespace
}  // namespace respondents

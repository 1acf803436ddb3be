#include "base/quote.h"

#include <cstdint>
#include <ios>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace base {
namespace {

struct QuoteCase {
  std::string_view text;
  std::string_view want;
};

TEST(QuoteTest, EscapesLikePercentQ) {
  using namespace std::string_view_literals;
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"faculty", R"("faculty")"},
      {"a b~", R"("a b~")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"'", R"("'")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"yes\t", R"("yes\t")"},
      {"\0\x01\x1f\x7f"sv, R"("\x00\x01\x1f\x7f")"},
      // Printable non-ASCII stays as it is, a real U+FFFD included.
      {"na\xc3\xafve \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"na\xc3\xafve \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      // Invalid bytes: stray continuation, truncated sequence, overlong form,
      // encoded surrogate, beyond U+10FFFF, 0xFF.
      {"\x80", R"("\x80")"},
      {"a\xc3", R"("a\xc3")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"\xff\xfe", R"("\xff\xfe")"},
      // Non-printable code points above ASCII.
      {"\xc2\x80", R"("\u0080")"},              // U+0080 control
      {"\xc2\x85", R"("\u0085")"},              // U+0085 next line
      {"\xc2\xa0", R"("\u00a0")"},              // no-break space
      {"\xc2\xad", R"("\u00ad")"},              // soft hyphen (format)
      {"\xe2\x80\x8b", R"("\u200b")"},          // zero width space
      {"\xe2\x80\xa8", R"("\u2028")"},          // line separator
      {"\xe3\x80\x80", R"("\u3000")"},          // ideographic space
      {"\xef\xbb\xbf", R"("\ufeff")"},          // byte order mark
      {"\xee\x80\x80", R"("\ue000")"},          // private use
      {"\xcd\xb8", R"("\u0378")"},              // unassigned
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // language tag (format)
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},  // noncharacter
      // Marks and symbols are printable.
      {"e\xcc\x81", "\"e\xcc\x81\""},  // e + combining acute
      {"\xc2\xa9", "\"\xc2\xa9\""},    // copyright sign
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(Quote(c.text), c.want) << "text: " << Quote(c.text);
  }
}

TEST(QuoteTest, IsPrintableRangeEdges) {
  struct Case {
    char32_t c;
    bool want;
  };
  const Case cases[] = {
      {0x1F, false},    {0x20, true},      {0x7E, true},      {0x7F, false},  {0x9F, false},
      {0xA0, false},    {0xA1, true},      {0xAC, true},      {0xAD, false},  {0xAE, true},
      {0x3000, false},  {0x4E00, true},    {0xD800, false},   {0xFFFD, true}, {0x1F600, true},
      {0xE0001, false}, {0x10FFFF, false}, {0x110000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPrintable(c.c), c.want) << std::hex << static_cast<uint32_t>(c.c);
  }
}

TEST(QuoteCharTest, SingleQuotes) {
  struct Case {
    char32_t c;
    std::string_view want;
  };
  const Case cases[] = {
      {U'a', "'a'"},
      {U' ', "' '"},
      {U'\'', R"('\'')"},
      {U'"', R"('"')"},
      {U'\\', R"('\\')"},
      {U'\t', R"('\t')"},
      {U'\0', R"('\x00')"},
      {0x01, R"('\x01')"},
      {0x7F, R"('\x7f')"},
      {0xEF, "'\xc3\xaf'"},  // a code point, not a UTF-8 byte
      {0x80, R"('\u0080')"},
      {0xA0, R"('\u00a0')"},
      {0xFEFF, R"('\ufeff')"},
      {0x20AC, "'\xe2\x82\xac'"},
      {0x1F600, "'\xf0\x9f\x98\x80'"},
      {0xE0001, R"('\U000e0001')"},
      {0xFFFD, "'\xef\xbf\xbd'"},
      {0xD800, "'\xef\xbf\xbd'"},
      {0x110000, "'\xef\xbf\xbd'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuoteChar(c.c), c.want) << std::hex << static_cast<uint32_t>(c.c);
  }
}

}  // namespace
}  // namespace base

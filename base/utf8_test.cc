/*
 * Runs one table of valid and broken byte strings through FindInvalidUtf8, and again through a
 * plain DecodeRune loop. Both must give the table's offset, so the fast ASCII path cannot drift
 * from the decoder. IsAscii is checked apart, with a single high byte at chosen positions.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace base {
namespace {

using namespace std::literals;

constexpr size_t kValid = std::string_view::npos;

// Every kind of sequence that is not UTF-8, and the borders of the valid ones.
struct Utf8Case {
  std::string_view what;
  std::string_view text;
  size_t first_invalid;  // kValid when all of the text is UTF-8
};

// The sv suffix keeps a text that starts with a NUL byte from ending there. A literal is split
// where a hex digit follows an escape, since \xE9 followed by b would be read as one longer
// escape. Offsets count bytes: two for C3 A9 plus 24 ASCII characters put the fault at 26.
const Utf8Case kUtf8Cases[] = {
    {"empty", "", kValid},
    {"ascii", "SrNo,First Name", kValid},
    {"two bytes", "Jos\xC3\xA9", kValid},
    {"three bytes", "\xE0\xA4\x85\xE0\xA4\xB0", kValid},
    {"four bytes", "\xF0\x9F\x98\x80", kValid},
    {"smallest of each width", "\x00\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80"sv, kValid},
    {"largest of each width", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", kValid},
    {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", kValid},
    {"U+FFFD itself", "\xEF\xBF\xBD", kValid},
    {"byte-order mark", "\xEF\xBB\xBFx", kValid},
    {"windows-1252 e acute", "Jos\xE9", 3},
    {"stray continuation", "ab\x80", 2},
    {"continuation after a full sequence", "\xC3\xA9\xA9", 2},
    {"two-byte lead at the end", "x\xC3", 1},
    {"two-byte lead before ascii", "\xC3x", 0},
    {"three-byte lead cut short", "\xE2\x82", 0},
    {"three-byte lead cut by ascii", "\xE2\x82x", 0},
    {"four-byte lead cut short", "ok\xF0\x9F\x98", 2},
    {"overlong two bytes (C0)", "\xC0\x80", 0},
    {"overlong two bytes (C1)", "\xC1\xBF", 0},
    {"overlong three bytes", "\xE0\x9F\xBF", 0},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0},
    {"high surrogate", "a\xED\xA0\x80", 1},
    {"low surrogate", "\xED\xBF\xBF", 0},
    {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
    {"lead F5", "\xF5\x80\x80\x80", 0},
    {"byte FE", "\xFE", 0},
    {"byte FF", "\xFF", 0},
    {"first fault wins", "\xC3\xA9\xFF\x80", 2},
    // Past the sixteen-byte steps over ASCII, and in their tail.
    {"after two steps", "0123456789abcdef0123456789abcdef\xE9", 32},
    {"inside a step",
     "0123456789\xE9"
     "bcdef0123456789",
     10},
    {"in the tail of a step", "0123456789abcdef012\x80", 19},
    {"after valid text in a step",
     "\xC3\xA9"
     "23456789abcdef0123456789\xFF",
     26},
};

TEST(Utf8Test, FindInvalidUtf8) {
  for (const Utf8Case& c : kUtf8Cases) {
    EXPECT_EQ(FindInvalidUtf8(c.text), c.first_invalid) << c.what;
  }
}

TEST(Utf8Test, FindInvalidUtf8AgreesWithDecodeRune) {
  for (const Utf8Case& c : kUtf8Cases) {
    size_t first_invalid = kValid;
    for (size_t i = 0; i < c.text.size();) {
      const DecodedRune decoded = DecodeRune(c.text.substr(i));
      // The width is needed too: a genuine U+FFFD in the text decodes to the same rune, but three
      // bytes wide.
      if (decoded.rune == kReplacementChar && decoded.width == 1) {
        first_invalid = i;
        break;
      }
      // The width is at least one for non-empty input, so the loop always advances.
      i += decoded.width;
    }
    EXPECT_EQ(first_invalid, c.first_invalid) << c.what;
  }
}

TEST(Utf8Test, IsAscii) {
  EXPECT_TRUE(IsAscii(""));
  EXPECT_TRUE(IsAscii(std::string(100, '\x7F')));
  // These are the edges of the eight-byte words and sixteen-byte steps. In 41 bytes two steps
  // cover 0 to 31, and positions 32 and 40 fall in the tail scanned byte by byte.
  for (size_t at : {0, 7, 8, 15, 16, 31, 32, 40}) {
    std::string text(41, 'a');
    text[at] = '\x80';
    EXPECT_FALSE(IsAscii(text)) << at;
  }
}

}  // namespace
}  // namespace base

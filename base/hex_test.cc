#include "base/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace base {
namespace {

TEST(HexTest, HexDigitValue) {
  // The slash, colon, at sign, backquote and both letters g sit right next to the accepted ranges,
  // so an off-by-one in a comparison fails here. The byte C3 is negative where char is signed and
  // must still give -1.
  const struct {
    char c;
    int value;
  } cases[] = {
      {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},  {'g', -1}, {'G', -1},
      {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'x', -1}, {'\xC3', -1},
  };
  for (const auto& c : cases) EXPECT_EQ(HexDigitValue(c.c), c.value) << c.c;
}

TEST(HexTest, AppendHex) {
  const struct {
    uint32_t value;
    int digits;
    HexCase letter_case;
    std::string_view want;
  } cases[] = {
      {0x0, 2, HexCase::kLower, "00"},
      {0x7F, 2, HexCase::kLower, "7f"},
      {0xE9, 2, HexCase::kUpper, "E9"},
      {0xFF, 2, HexCase::kUpper, "FF"},
      {0xABC, 4, HexCase::kLower, "0abc"},
      {0xE0001, 8, HexCase::kLower, "000e0001"},
      {0x10FFFF, 8, HexCase::kUpper, "0010FFFF"},
      {0x1234, 2, HexCase::kLower, "34"},  // only the lowest digits
  };
  for (const auto& c : cases) {
    // Starting from a non-empty string shows that AppendHex adds to what is there.
    std::string out = "x";
    AppendHex(out, c.value, c.digits, c.letter_case);
    // Not "x" + std::string(...), which g++ 12 at -O3 (a Release build) flags with a
    // false -Wrestrict warning.
    EXPECT_EQ(out, std::string("x").append(c.want)) << c.value;
  }
}

TEST(HexTest, PercentDecode) {
  const struct {
    std::string_view text;
    std::string decoded;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"p%40ss%2Fw%3ard", "p@ss/w:rd"},
      {"%41", "A"},
      {"%E2%80%A8", "\xE2\x80\xA8"},
      {"%00", std::string(1, '\0')},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%4g%zz%", "%4g%zz%"},
      {"%%41", "%A"},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentDecode(c.text), c.decoded) << c.text;
}

}  // namespace
}  // namespace base

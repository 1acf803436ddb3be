/*
 * Checks the code point predicates on both sides of each range border, and the joining of
 * surrogate pairs at its smallest and largest results.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(UnicodeTest, ScalarValuesAndSurrogates) {
  const struct {
    char32_t c;
    bool high;
    bool low;
    bool scalar;
  } cases[] = {
      {0x0, false, false, true},         {0xD7FF, false, false, true},
      {0xD800, true, false, false},      {0xDBFF, true, false, false},
      {0xDC00, false, true, false},      {0xDFFF, false, true, false},
      {0xE000, false, false, true},      {0xFFFD, false, false, true},
      {0x10FFFF, false, false, true},    {0x110000, false, false, false},
      {0xFFFFFFFF, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsHighSurrogate(c.c), c.high) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(IsLowSurrogate(c.c), c.low) << std::hex << static_cast<unsigned>(c.c);
    // High and low surrogates together fill the whole surrogate range, so this expectation follows
    // from the two columns.
    EXPECT_EQ(IsSurrogate(c.c), c.high || c.low) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(IsScalarValue(c.c), c.scalar) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(UnicodeTest, JoinSurrogates) {
  EXPECT_EQ(JoinSurrogates(0xD800, 0xDC00), 0x10000u);
  // 0xD83D gives 0x3D << 10 = 0xF400 and 0xDE00 gives 0x200; with 0x10000 added the sum is
  // 0x1F600.
  EXPECT_EQ(JoinSurrogates(0xD83D, 0xDE00), 0x1F600u);  // an emoji
  EXPECT_EQ(JoinSurrogates(0xDBFF, 0xDFFF), 0x10FFFFu);
}

}  // namespace
}  // namespace base

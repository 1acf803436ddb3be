// Code points: which are Unicode scalar values, and the surrogates of
// UTF-16, which are not.
//
// A scalar value is a code point up to U+10FFFF outside the surrogates
// U+D800..U+DFFF; only scalar values may be encoded in UTF-8.
#pragma once

namespace base {

inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

constexpr bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }

constexpr bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

constexpr bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

constexpr bool IsScalarValue(char32_t c) { return c <= kMaxCodePoint && !IsSurrogate(c); }

// The code point that the surrogate pair `high`, `low` stands for; both must
// be surrogates of their kind.
constexpr char32_t JoinSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

}  // namespace base

// UTF-8 decoding of one code point at a time.
//
// Invalid input never fails: a byte that does not start a valid, shortest-form
// sequence of a code point other than a surrogate decodes as U+FFFD with a
// width of one, so callers can step over any byte string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct DecodedRune {
  char32_t rune;  // kReplacementChar for an invalid byte
  size_t width;   // bytes consumed, 0 only for empty input
};

// Decodes the first code point of `text`.
DecodedRune DecodeRune(std::string_view text);

// Decodes the last code point of `text`.
DecodedRune DecodeLastRune(std::string_view text);

// Appends the UTF-8 encoding of `rune`; a surrogate or a value beyond
// U+10FFFF appends U+FFFD instead.
void AppendRune(std::string& out, char32_t rune);

}  // namespace base

// UTF-8 decoding of one code point at a time, and validation of whole texts.
//
// Valid UTF-8 is that of RFC 3629: shortest-form sequences of code points up
// to U+10FFFF other than surrogates. Invalid input never fails decoding: a
// byte that does not start a valid sequence decodes as U+FFFD with a width
// of one, so callers can step over any byte string.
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

// Whether every byte of `text` is below 0x80.
bool IsAscii(std::string_view text);

// The offset of the first byte of `text` that does not start a valid UTF-8
// sequence (the byte DecodeRune reads as U+FFFD with a width of one), or
// std::string_view::npos when all of `text` is valid. Runs of ASCII are
// passed over sixteen bytes at a time.
size_t FindInvalidUtf8(std::string_view text);

// Appends the UTF-8 encoding of `rune`; a surrogate or a value beyond
// U+10FFFF appends U+FFFD instead.
void AppendRune(std::string& out, char32_t rune);

}  // namespace base

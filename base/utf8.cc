/*
 * Decodes, validates and encodes UTF-8. DecodeRune holds the rules for valid sequences;
 * DecodeLastRune and FindInvalidUtf8 call it rather than repeat them. SkipAscii serves both
 * whole-text checks by jumping over ASCII runs.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

#include "base/unicode.h"

namespace base {

namespace {

constexpr DecodedRune kInvalid{kReplacementChar, 1};

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

constexpr uint64_t kHighBits = 0x8080808080808080;

// memcpy allows a load from any address, aligned or not; the byte order does not matter to a test
// of the high bits.
uint64_t LoadWord(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The first position at or after `i` that holds a byte of 0x80 or more, or
// text.size(). Most exports are ASCII, so this is where the time goes.
size_t SkipAscii(std::string_view text, size_t i) {
  const char* data = text.data();
  const size_t n = text.size();
  for (; i + 16 <= n; i += 16) {
    // Stops with i at the front of the block holding the high byte; the byte loop below then finds
    // its exact position, and also handles a tail shorter than sixteen bytes.
    if (((LoadWord(data + i) | LoadWord(data + i + 8)) & kHighBits) != 0) break;
  }
  while (i < n && static_cast<unsigned char>(data[i]) < 0x80) ++i;
  return i;
}

}  // namespace

DecodedRune DecodeRune(std::string_view text) {
  if (text.empty()) return {kReplacementChar, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  size_t width;
  char32_t rune;
  char32_t min;
  // C0 and C1 could only start overlong forms, and F5 upwards only values beyond U+10FFFF, so
  // neither is accepted as a lead.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2, rune = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3, rune = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4, rune = b0 & 0x07, min = 0x10000;
  } else {
    return kInvalid;
  }
  // Must come before the loop, which reads p[1] to p[width - 1].
  if (text.size() < width) return kInvalid;
  for (size_t i = 1; i < width; ++i) {
    if (!IsContinuation(p[i])) return kInvalid;
    rune = (rune << 6) | (p[i] & 0x3F);
  }
  // Rejects overlong forms the lead byte does not reveal: E0 9F BF decodes to 0x7FF, below the
  // 0x800 minimum for three bytes.
  if (rune < min || !IsScalarValue(rune)) return kInvalid;
  return {rune, width};
}

DecodedRune DecodeLastRune(std::string_view text) {
  if (text.empty()) return {kReplacementChar, 0};
  // A code point is at most four bytes long: find where the last one starts.
  const size_t end = text.size();
  const size_t limit = end >= 4 ? end - 4 : 0;
  size_t start = end - 1;
  while (start > limit && IsContinuation(static_cast<unsigned char>(text[start]))) --start;
  const DecodedRune decoded = DecodeRune(text.substr(start));
  // The sequence must end exactly at the end of the text. In "a\x80" the search steps back to 'a',
  // whose width of 1 leaves the stray byte over, so the result is invalid.
  if (start + decoded.width != end) return kInvalid;
  return decoded;
}

bool IsAscii(std::string_view text) { return SkipAscii(text, 0) == text.size(); }

size_t FindInvalidUtf8(std::string_view text) {
  size_t i = SkipAscii(text, 0);
  while (i < text.size()) {
    const DecodedRune decoded = DecodeRune(text.substr(i));
    // A valid U+FFFD is three bytes wide.
    if (decoded.width == 1) return i;
    i = SkipAscii(text, i + decoded.width);
  }
  return std::string_view::npos;
}

void AppendRune(std::string& out, char32_t rune) {
  if (!IsScalarValue(rune)) rune = kReplacementChar;
  if (rune < 0x80) {
    out.push_back(static_cast<char>(rune));
  } else if (rune < 0x800) {
    // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
    out.push_back(static_cast<char>(0xC0 | (rune >> 6)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else if (rune < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (rune >> 12)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (rune >> 18)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  }
}

}  // namespace base

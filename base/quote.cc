/*
 * Builds quoted text one code point at a time: DecodeRune splits the UTF-8, IsPrintable decides
 * what may stay, and AppendEscapedRune writes the rest as escapes. Invalid bytes are dealt with in
 * Quote alone, since QuoteChar starts from a code point.
 */
#include "base/quote.h"

#include <algorithm>
#include <iterator>

#include "base/hex.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace base {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// IsPrintable searches this table by halves, so its ranges must be in ascending order and must not
// overlap.
constexpr Range kPrintable[] = {
#include "base/printable.inc"
};

static_assert(std::is_sorted(std::begin(kPrintable), std::end(kPrintable),
                             [](const Range& a, const Range& b) { return a.last < b.first; }));

// Appends `rune` as it appears between `quote` characters.
void AppendEscapedRune(std::string& out, char32_t rune, char quote) {
  // This comes before the printable check because the quote and the backslash are printable
  // themselves and would otherwise go out unescaped.
  if (rune == static_cast<char32_t>(quote) || rune == U'\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(rune));
    return;
  }
  if (IsPrintable(rune)) {
    AppendRune(out, rune);
    return;
  }
  switch (rune) {
    case U'\a':
      out += "\\a";
      return;
    case U'\b':
      out += "\\b";
      return;
    case U'\f':
      out += "\\f";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (rune < 0x20 || rune == 0x7F) {
    out += "\\x";
    AppendHex(out, rune, 2);
  } else if (rune < 0x10000) {
    out += "\\u";
    AppendHex(out, rune, 4);
  } else {
    out += "\\U";
    AppendHex(out, rune, 8);
  }
}

}  // namespace

bool IsPrintable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  // This finds the first range that starts after c, so only the range just before it can hold c.
  const auto* it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), c,
                                    [](char32_t value, const Range& r) { return value < r.first; });
  if (it == std::begin(kPrintable)) return false;
  return c <= std::prev(it)->last;
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    const unsigned char byte = static_cast<unsigned char>(text.front());
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      out.push_back(static_cast<char>(byte));
      text.remove_prefix(1);
      continue;
    }
    const DecodedRune decoded = DecodeRune(text);
    // A real U+FFFD in the text is three bytes wide, so a width of 1 marks a byte that could not
    // be decoded. Just that byte is consumed, and decoding starts again at the next one.
    if (decoded.rune == kReplacementChar && decoded.width == 1) {
      out += "\\x";
      AppendHex(out, byte, 2);
    } else {
      AppendEscapedRune(out, decoded.rune, '"');
    }
    text.remove_prefix(decoded.width);
  }
  out.push_back('"');
  return out;
}

std::string QuoteChar(char32_t c) {
  if (!IsScalarValue(c)) c = kReplacementChar;
  std::string out = "'";
  AppendEscapedRune(out, c, '\'');
  out.push_back('\'');
  return out;
}

}  // namespace base

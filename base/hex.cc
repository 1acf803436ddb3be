#include "base/hex.h"

namespace base {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendHex(std::string& out, uint32_t value, int digits, HexCase letter_case) {
  const char* digit_chars =
      letter_case == HexCase::kLower ? "0123456789abcdef" : "0123456789ABCDEF";
  // At most 8 digits may be asked for: a ninth would shift a 32-bit value by 32, which is
  // undefined.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out.push_back(digit_chars[(value >> shift) & 0xF]);
  }
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexDigitValue(text[i + 1]);
      const int low = HexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace base

// Hexadecimal digits, read one at a time and written in fixed-width runs,
// and the percent-encoding of URIs, which is made of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// The value of the hex digit `c` (0-9, a-f or A-F), or -1 when `c` is none.
int HexDigitValue(char c);

enum class HexCase { kLower, kUpper };

// Appends the lowest `digits` hex digits of `value`, most significant first,
// with letters in `letter_case`; leading zeros are written, higher digits
// dropped.
void AppendHex(std::string& out, uint32_t value, int digits, HexCase letter_case = HexCase::kLower);

// `text` with each "%XX" of two hex digits replaced by that byte; a "%"
// not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

}  // namespace base

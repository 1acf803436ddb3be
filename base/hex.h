// Hexadecimal digits, read one at a time and written in fixed-width runs.
#pragma once

#include <cstdint>
#include <string>

namespace base {

// The value of the hex digit `c` (0-9, a-f or A-F), or -1 when `c` is none.
int HexDigitValue(char c);

enum class HexCase { kLower, kUpper };

// Appends the lowest `digits` hex digits of `value`, most significant first,
// with letters in `letter_case`; leading zeros are written, higher digits
// dropped.
void AppendHex(std::string& out, uint32_t value, int digits, HexCase letter_case = HexCase::kLower);

}  // namespace base

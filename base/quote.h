// Quoting of text for messages, so that every byte of it is visible.
//
// Quote wraps text in double quotes and escapes what would not read back as
// itself: the quote and backslash, control and other non-printable code points,
// and bytes that are not valid UTF-8. Printable code points (Unicode letters,
// marks, numbers, punctuation and symbols, plus the ASCII space) stay as they
// are. Neither function fails.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Returns `text` in double quotes with escapes: \" and \\, \a \b \f \n \r \t
// \v, \xHH for other code points below U+0020, for U+007F and for each byte
// that is not valid UTF-8, \uHHHH and \UHHHHHHHH for other non-printable code
// points. Hex digits are lowercase.
std::string Quote(std::string_view text);

// Returns the code point `c` in single quotes, escaped as by Quote except that
// a single quote is escaped and a double quote is not. A surrogate or a value
// beyond U+10FFFF is shown as U+FFFD.
std::string QuoteChar(char32_t c);

// Reports whether `c` is printable: general category L*, M*, N*, P* or S*, or
// U+0020.
bool IsPrintable(char32_t c);

}  // namespace base

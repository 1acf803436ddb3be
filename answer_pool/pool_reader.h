// Answer pool reading: ParseAnswerPool turns the text of an answer-pool file
// into its questions, each with the answer options it allows.
//
// The text is JSON (RFC 8259) holding one object: each member maps a question
// key to an array of strings (the options) or to null.
// - The whole text is checked as JSON before its contents count, so a syntax
//   error is reported even when a type error comes earlier in the text.
// - White space is only space, tab, CR and LF; a byte-order mark is an error.
// - In strings, each byte that is not valid UTF-8 and each escaped surrogate
//   that is not half of a valid pair reads as U+FFFD.
// - Arrays and objects may nest at most 10000 deep.
// - A key that occurs again replaces the earlier member entirely. Keys are
//   taken as they are, after unescaping.
// - A null member maps its key to no options; a null element reads as "";
//   a null top-level value is an empty pool.
// - A value of the wrong kind (the top level not an object, a member not an
//   array, an element not a string) fails the whole read; the first one in
//   the text is reported.
// Syntax error texts carry no position: "unexpected end of JSON input", or
// "invalid character C CONTEXT" with C the offending byte shown as the
// character of that code point. Type error texts name the kind of JSON value
// found and the question and option index involved.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace answer_pool {

struct Question {
  std::string key;
  std::optional<std::vector<std::string>> options;  // nullopt: the member's value was null

  friend bool operator==(const Question&, const Question&) = default;
};

// One entry per distinct key, in the order the keys first appear.
using AnswerPool = std::vector<Question>;

// Reads the answer pool held in `text`.
[[nodiscard]] std::expected<AnswerPool, base::Error> ParseAnswerPool(std::string_view text);

}  // namespace answer_pool

// libFuzzer target for the answer-pool reader. The input is the text of an
// answer-pool file as it is.
//
// Beyond not crashing, it checks what holds for any text:
// - reading is deterministic: a second read gives the same pool or error;
// - an error is one of the three kinds the reader reports;
// - a pool has unique keys, and every key and option is valid UTF-8 (invalid
//   input bytes and lone surrogates must have become U+FFFD);
// - trailing white space changes nothing about a pool;
// - a pool written back out as JSON reads as the same pool.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "answer_pool/pool_reader.h"
#include "fuzz/pool_json.h"

namespace {

using answer_pool::AnswerPool;
using answer_pool::ParseAnswerPool;

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "json_fuzzer: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

std::string Describe(const std::expected<AnswerPool, base::Error>& result) {
  if (!result) return "error: " + result.error().message;
  return fuzz::PoolAsObject(*result);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto first = ParseAnswerPool(text);
  const auto second = ParseAnswerPool(text);
  if (Describe(first) != Describe(second)) {
    Fail("two reads of the same text differ", Describe(first) + "\n" + Describe(second));
  }

  if (!first) {
    const std::string& message = first.error().message;
    if (message != "unexpected end of JSON input" && !StartsWith(message, "invalid character ") &&
        !StartsWith(message, "cannot read ")) {
      Fail("unknown kind of error", message);
    }
    return 0;
  }

  const AnswerPool& pool = *first;
  std::set<std::string_view> keys;
  for (const answer_pool::Question& question : pool) {
    if (!keys.insert(question.key).second) Fail("key occurs twice", question.key);
    if (!fuzz::IsValidUtf8(question.key)) Fail("key is not valid UTF-8", question.key);
    if (!question.options) continue;
    for (const std::string& option : *question.options) {
      if (!fuzz::IsValidUtf8(option)) Fail("option is not valid UTF-8", option);
    }
  }

  const std::string padded = std::string(text) + " \t\r\n";
  if (Describe(ParseAnswerPool(padded)) != Describe(first)) {
    Fail("trailing white space changed the pool", Describe(ParseAnswerPool(padded)));
  }

  const std::string written = fuzz::PoolAsObject(pool);
  const auto reread = ParseAnswerPool(written);
  if (!reread || *reread != pool) {
    Fail("pool written out reads back differently", written + "\n" + Describe(reread));
  }
  return 0;
}

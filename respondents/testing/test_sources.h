// Byte sources for tests of what reads a ByteSource: one that hands out its
// text in a repeating pattern of read sizes (empty reads included), and one
// whose every read fails. Both are for tests and fuzzers only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_source.h"
#include "base/error.h"

namespace respondents::testing {

// Hands out `text` in reads of the sizes of `sizes`, in turn and over again
// (a 0 is a read that brings nothing and is not the end), each capped by the
// caller's buffer, and reports the end only in a read of its own. `text`
// must outlive the source; `sizes` must not be empty.
class PatternSource final : public base::ByteSource {
 public:
  PatternSource(std::string_view text, std::vector<size_t> sizes)
      : text_(text), sizes_(std::move(sizes)) {}

  std::expected<base::ReadResult, base::Error> Read(std::span<char> buffer) override {
    if (text_.empty()) return base::ReadResult{0, true};
    const size_t n = std::min({buffer.size(), sizes_[next_++ % sizes_.size()], text_.size()});
    std::copy_n(text_.data(), n, buffer.data());
    text_.remove_prefix(n);
    return base::ReadResult{n, false};
  }

 private:
  std::string_view text_;
  std::vector<size_t> sizes_;
  size_t next_ = 0;
};

// Fails every read with `message`, as a file that cannot be read does.
class FailingSource final : public base::ByteSource {
 public:
  explicit FailingSource(std::string message) : message_(std::move(message)) {}

  std::expected<base::ReadResult, base::Error> Read(std::span<char> /*buffer*/) override {
    return base::Fail(message_);
  }

 private:
  std::string message_;
};

}  // namespace respondents::testing

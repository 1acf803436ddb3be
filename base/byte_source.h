// ByteSource: input that arrives in pieces, as a file does.
//
// Readers take a ByteSource so that tests can feed them bytes from memory in
// chunks of any size, while the program feeds them an open file.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.h"

namespace base {

struct ReadResult {
  size_t size = 0;   // bytes placed at the front of the buffer
  bool end = false;  // no more bytes will ever come
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Places up to buffer.size() bytes in `buffer`. A result of no bytes that
  // is not the end is allowed but says nothing; an error is final and its
  // message is complete (for a file: "read PATH: reason").
  [[nodiscard]] virtual std::expected<ReadResult, base::Error> Read(std::span<char> buffer) = 0;

  // How many bytes the whole input is expected to hold, when known; readers
  // use it to size their storage once instead of growing it step by step.
  virtual std::optional<size_t> SizeHint() const { return std::nullopt; }
};

// Serves a string held in memory, at most `chunk_size` bytes per call.
class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string_view text, size_t chunk_size = 4096)
      : text_(text), chunk_size_(chunk_size) {}

  [[nodiscard]] std::expected<ReadResult, base::Error> Read(std::span<char> buffer) override;
  std::optional<size_t> SizeHint() const override { return text_.size(); }

 private:
  std::string_view text_;
  size_t chunk_size_;
};

}  // namespace base

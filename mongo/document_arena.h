// DocumentArena: BSON documents encoded back to back in one buffer.
//
// Many small documents cost one growing buffer instead of one allocation
// each. A document is written between BeginDocument and EndDocument with the
// Append calls; keys are written as given and must not contain a NUL byte.
// Views of the stored documents' bytes are made on demand, a batch at a
// time, and stay valid until the next call of any method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mongo {

// The largest document a MongoDB server stores, in bytes.
inline constexpr size_t kMaxDocumentSize = size_t{16} * 1024 * 1024;

// Sizes as the encoder writes them, so that a document's size can be known
// without encoding it: a document takes kDocumentFrameSize bytes (its length
// and its final NUL) plus the size of each element appended to it.
inline constexpr size_t kDocumentFrameSize = 4 + 1;
constexpr size_t Utf8ElementSize(std::string_view key, size_t value_size) {
  return 1 + key.size() + 1 + 4 + value_size + 1;  // type, key, NUL, length, bytes, NUL
}
constexpr size_t IntegerElementSize(std::string_view key, int64_t value) {
  const bool fits_32 =
      value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
  return 1 + key.size() + 1 + (fits_32 ? 4 : 8);
}
constexpr size_t NullElementSize(std::string_view key) { return 1 + key.size() + 1; }
constexpr size_t DateTimeElementSize(std::string_view key) { return 1 + key.size() + 1 + 8; }

class DocumentArena {
 public:
  // Forgets every document but keeps the buffer for the next ones.
  void Clear();

  void BeginDocument();
  void EndDocument();

  void AppendUtf8(std::string_view key, std::string_view value);
  // As a 32-bit integer when the value fits, otherwise as a 64-bit one.
  void AppendInteger(std::string_view key, int64_t value);
  void AppendNull(std::string_view key);
  // Milliseconds since the Unix epoch, UTC.
  void AppendDateTime(std::string_view key, int64_t unix_ms);
  // An array of strings.
  void AppendUtf8Array(std::string_view key, std::span<const std::string> values);

  size_t size() const { return ends_.size(); }
  std::string_view Document(size_t index) const;

  // The bytes of documents [first, last), one view each; valid until the
  // next call of any method.
  std::span<const std::string_view> Documents(size_t first, size_t last);

 private:
  // Returns where the next `length` bytes go and counts them as written.
  char* Claim(size_t length);
  // Writes an element's type and key and returns where its value goes.
  char* ClaimElement(char type, std::string_view key, size_t value_length);

  // Grown by hand: growing a std::string would zero bytes about to be written.
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  std::vector<size_t> ends_;  // end offset of each finished document
  std::vector<std::string_view> documents_;
  size_t open_document_ = 0;  // start of the document being written
};

}  // namespace mongo

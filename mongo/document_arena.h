// DocumentArena: BSON documents encoded back to back in one buffer.
//
// Many small documents cost one growing buffer instead of one allocation
// each. A document is written between BeginDocument and EndDocument with the
// Append calls; keys are written as given and must not contain a NUL byte.
// Views of stored documents (bson_t that do not own their bytes) are made on
// demand, a batch at a time, and stay valid until the next append.
#pragma once

#include <bson/bson.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mongo {

class DocumentArena {
 public:
  // Makes room for `documents` documents of about `bytes_each` bytes.
  void Reserve(size_t documents, size_t bytes_each);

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

  // Fills `views` with documents [first, last) and returns pointers to them.
  void Views(size_t first, size_t last, std::vector<bson_t>& views,
             std::vector<const bson_t*>& pointers) const;

 private:
  void AppendKey(char type, std::string_view key);
  void AppendInt32(int32_t value);
  void AppendInt64(int64_t value);

  std::string bytes_;
  std::vector<size_t> ends_;  // end offset of each finished document
  size_t open_document_ = 0;  // start of the document being written
};

}  // namespace mongo

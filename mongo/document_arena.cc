#include "mongo/document_arena.h"

#include <cstring>
#include <limits>

namespace mongo {

namespace {

// Element types of the BSON format.
constexpr char kTypeUtf8 = 0x02;
constexpr char kTypeArray = 0x04;
constexpr char kTypeNull = 0x0A;
constexpr char kTypeDateTime = 0x09;
constexpr char kTypeInt32 = 0x10;
constexpr char kTypeInt64 = 0x12;

void PutLittleEndian(char* out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

void DocumentArena::Reserve(size_t documents, size_t bytes_each) {
  ends_.reserve(documents);
  bytes_.reserve(documents * bytes_each);
}

void DocumentArena::Clear() {
  bytes_.clear();
  ends_.clear();
}

void DocumentArena::BeginDocument() {
  open_document_ = bytes_.size();
  bytes_.append(4, '\0');  // the length, filled in at the end
}

void DocumentArena::EndDocument() {
  bytes_.push_back('\0');
  const size_t length = bytes_.size() - open_document_;
  PutLittleEndian(&bytes_[open_document_], length, 4);
  ends_.push_back(bytes_.size());
}

void DocumentArena::AppendKey(char type, std::string_view key) {
  bytes_.push_back(type);
  bytes_.append(key);
  bytes_.push_back('\0');
}

void DocumentArena::AppendInt32(int32_t value) {
  char raw[4];
  PutLittleEndian(raw, static_cast<uint32_t>(value), 4);
  bytes_.append(raw, 4);
}

void DocumentArena::AppendInt64(int64_t value) {
  char raw[8];
  PutLittleEndian(raw, static_cast<uint64_t>(value), 8);
  bytes_.append(raw, 8);
}

void DocumentArena::AppendUtf8(std::string_view key, std::string_view value) {
  AppendKey(kTypeUtf8, key);
  AppendInt32(static_cast<int32_t>(value.size() + 1));
  bytes_.append(value);
  bytes_.push_back('\0');
}

void DocumentArena::AppendInteger(std::string_view key, int64_t value) {
  if (value >= std::numeric_limits<int32_t>::min() &&
      value <= std::numeric_limits<int32_t>::max()) {
    AppendKey(kTypeInt32, key);
    AppendInt32(static_cast<int32_t>(value));
  } else {
    AppendKey(kTypeInt64, key);
    AppendInt64(value);
  }
}

void DocumentArena::AppendNull(std::string_view key) { AppendKey(kTypeNull, key); }

void DocumentArena::AppendDateTime(std::string_view key, int64_t unix_ms) {
  AppendKey(kTypeDateTime, key);
  AppendInt64(unix_ms);
}

void DocumentArena::AppendUtf8Array(std::string_view key, std::span<const std::string> values) {
  AppendKey(kTypeArray, key);
  const size_t start = bytes_.size();
  bytes_.append(4, '\0');
  for (size_t i = 0; i < values.size(); ++i) AppendUtf8(std::to_string(i), values[i]);
  bytes_.push_back('\0');
  PutLittleEndian(&bytes_[start], bytes_.size() - start, 4);
}

std::string_view DocumentArena::Document(size_t index) const {
  const size_t start = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(bytes_).substr(start, ends_[index] - start);
}

void DocumentArena::Views(size_t first, size_t last, std::vector<bson_t>& views,
                          std::vector<const bson_t*>& pointers) const {
  views.resize(last - first);
  pointers.resize(last - first);
  for (size_t i = first; i < last; ++i) {
    const std::string_view document = Document(i);
    bson_init_static(&views[i - first], reinterpret_cast<const uint8_t*>(document.data()),
                     document.size());
    pointers[i - first] = &views[i - first];
  }
}

}  // namespace mongo

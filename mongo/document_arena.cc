/*
 * Encodes BSON by hand into one growing buffer. Each append claims room at the end and writes the
 * type byte, the NUL-terminated key and the value there. Lengths that come before their content
 * are reserved first and patched once the content is complete. Documents lie back to back, so
 * recording each one's end offset is enough to find them all again.
 */
#include "mongo/document_arena.h"

#include <algorithm>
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

// Works on the unsigned value, so negative integers come out in two's complement: -1 in 4 bytes is
// FF FF FF FF.
void PutLittleEndian(char* out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

void DocumentArena::Clear() {
  size_ = 0;
  ends_.clear();
}

char* DocumentArena::Claim(size_t length) {
  if (capacity_ - size_ < length) {
    // At least doubling keeps repeated appends cheap; the first claim gets 4096 bytes. Growth
    // moves the buffer, so a pointer from an earlier claim must not be used after a later one.
    const size_t capacity = std::max({size_ + length, 2 * capacity_, size_t{4096}});
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) std::memcpy(grown.get(), bytes_.get(), size_);
    bytes_ = std::move(grown);
    capacity_ = capacity;
  }
  char* at = bytes_.get() + size_;
  size_ += length;
  return at;
}

char* DocumentArena::ClaimElement(char type, std::string_view key, size_t value_length) {
  char* at = Claim(1 + key.size() + 1 + value_length);
  *at++ = type;
  std::memcpy(at, key.data(), key.size());
  at += key.size();
  *at++ = '\0';
  return at;
}

void DocumentArena::BeginDocument() {
  // Kept as an offset because the buffer may move before the length is patched.
  open_document_ = size_;
  Claim(4);  // the length, filled in at the end
}

void DocumentArena::EndDocument() {
  *Claim(1) = '\0';
  // The length counts its own 4 bytes and the final NUL, so an empty document stores 5.
  PutLittleEndian(bytes_.get() + open_document_, size_ - open_document_, 4);
  ends_.push_back(size_);
}

void DocumentArena::AppendUtf8(std::string_view key, std::string_view value) {
  char* at = ClaimElement(kTypeUtf8, key, 4 + value.size() + 1);
  PutLittleEndian(at, value.size() + 1, 4);
  // An empty view may hold a null pointer, which memcpy must not be given.
  if (!value.empty()) std::memcpy(at + 4, value.data(), value.size());
  at[4 + value.size()] = '\0';
}

void DocumentArena::AppendInteger(std::string_view key, int64_t value) {
  if (value >= std::numeric_limits<int32_t>::min() &&
      value <= std::numeric_limits<int32_t>::max()) {
    PutLittleEndian(ClaimElement(kTypeInt32, key, 4), static_cast<uint32_t>(value), 4);
  } else {
    PutLittleEndian(ClaimElement(kTypeInt64, key, 8), static_cast<uint64_t>(value), 8);
  }
}

void DocumentArena::AppendNull(std::string_view key) { ClaimElement(kTypeNull, key, 0); }

void DocumentArena::AppendDateTime(std::string_view key, int64_t unix_ms) {
  PutLittleEndian(ClaimElement(kTypeDateTime, key, 8), static_cast<uint64_t>(unix_ms), 8);
}

void DocumentArena::AppendUtf8Array(std::string_view key, std::span<const std::string> values) {
  ClaimElement(kTypeArray, key, 0);
  const size_t start = size_;
  Claim(4);
  // An array is encoded as a nested document whose keys are the decimal indexes "0", "1" and so
  // on.
  for (size_t i = 0; i < values.size(); ++i) AppendUtf8(std::to_string(i), values[i]);
  *Claim(1) = '\0';
  PutLittleEndian(bytes_.get() + start, size_ - start, 4);
}

std::string_view DocumentArena::Document(size_t index) const {
  const size_t start = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(bytes_.get() + start, ends_[index] - start);
}

std::span<const std::string_view> DocumentArena::Documents(size_t first, size_t last) {
  // The vector is reused, so another call overwrites the views returned before.
  documents_.resize(last - first);
  for (size_t i = first; i < last; ++i) documents_[i - first] = Document(i);
  return documents_;
}

}  // namespace mongo

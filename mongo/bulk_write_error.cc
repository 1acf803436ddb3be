#include "mongo/bulk_write_error.h"

#include <span>
#include <string_view>
#include <vector>

namespace mongo {

namespace {

constexpr size_t kListTextLimit = 2000;

std::string Utf8Field(const bson_t& document, const char* key) {
  bson_iter_t iter;
  if (bson_iter_init_find(&iter, &document, key) && BSON_ITER_HOLDS_UTF8(&iter)) {
    uint32_t length = 0;
    const char* text = bson_iter_utf8(&iter, &length);
    return std::string(text, length);
  }
  return "";
}

// libbson's JSON spaced one fixed way, { "a" : [ 1, { } ], "b" : [ ] }:
// releases of the library differ in the spaces they print (an empty array
// was "[  ]" before 1.30), and the text of a message must not.
std::string Respaced(std::string_view json) {
  std::string text;
  text.reserve(json.size());
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      text += c;
      if (c == '\\' && i + 1 < json.size()) {
        text += json[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        break;
      case '"':
        in_string = true;
        text += c;
        break;
      case '{':
      case '[':
        text += c;
        text += ' ';
        break;
      case '}':
      case ']':
        // Outside strings "{ " and "[ " end the text only right after an
        // opening bracket: the container is empty.
        if (!text.ends_with("{ ") && !text.ends_with("[ ")) text += ' ';
        text += c;
        break;
      case ':':
        text += " : ";
        break;
      case ',':
        text += ", ";
        break;
      default:
        text += c;
    }
  }
  return text;
}

// The server's details of an error, as relaxed extended JSON (an empty
// document too, since the server did give one); empty when it gave none.
std::string Details(const bson_t& document) {
  bson_iter_t iter;
  if (!bson_iter_init_find(&iter, &document, "errInfo") || !BSON_ITER_HOLDS_DOCUMENT(&iter)) {
    return "";
  }
  uint32_t length = 0;
  const uint8_t* data = nullptr;
  bson_iter_document(&iter, &length, &data);
  bson_t info;
  if (!bson_init_static(&info, data, length)) return "";
  char* json = bson_as_relaxed_extended_json(&info, nullptr);
  std::string text = json ? Respaced(json) : "";
  bson_free(json);
  return text;
}

// The raw bytes of the documents in the array `key` of `reply`. (A bson_t
// that views bytes points into itself and cannot be copied.)
std::vector<std::span<const uint8_t>> Entries(const bson_t& reply, const char* key) {
  std::vector<std::span<const uint8_t>> entries;
  bson_iter_t iter, child;
  if (!bson_iter_init_find(&iter, &reply, key) || !BSON_ITER_HOLDS_ARRAY(&iter) ||
      !bson_iter_recurse(&iter, &child)) {
    return entries;
  }
  while (bson_iter_next(&child)) {
    if (!BSON_ITER_HOLDS_DOCUMENT(&child)) continue;
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    bson_iter_document(&child, &length, &data);
    entries.emplace_back(data, length);
  }
  return entries;
}

std::string WriteErrorText(std::span<const uint8_t> bytes) {
  bson_t entry;
  if (!bson_init_static(&entry, bytes.data(), bytes.size())) return "";
  std::string text = Utf8Field(entry, "errmsg");
  const std::string details = Details(entry);
  if (!details.empty()) text += ": " + details;
  return text;
}

// The server's codes for a record whose unique key another record holds.
bool IsDuplicateKey(std::span<const uint8_t> bytes) {
  bson_t entry;
  bson_iter_t code;
  if (!bson_init_static(&entry, bytes.data(), bytes.size()) ||
      !bson_iter_init_find(&code, &entry, "code")) {
    return false;
  }
  const int64_t value = BSON_ITER_HOLDS_NUMBER(&code) ? bson_iter_as_int64(&code) : 0;
  return value == 11000 || value == 11001 || value == 12582;
}

std::string WriteConcernErrorText(std::span<const uint8_t> bytes) {
  bson_t entry;
  if (!bson_init_static(&entry, bytes.data(), bytes.size())) return "";
  const std::string name = Utf8Field(entry, "codeName");
  std::string message = Utf8Field(entry, "errmsg");
  if (name.empty()) return message;
  return "(" + name + ") " + message;
}

}  // namespace

bool BulkWriteErrors::Add(const bson_t& reply) {
  bool listed = false;
  for (const auto& entry : Entries(reply, "writeErrors")) {
    write_errors_.push_back(WriteErrorText(entry));
    duplicate_keys_ = duplicate_keys_ || IsDuplicateKey(entry);
    listed = true;
  }
  // Each command has its own write concern error, which the driver also
  // gathers into a list; the latest is the latest word.
  bson_iter_t iter;
  if (bson_iter_init_find(&iter, &reply, "writeConcernError") && BSON_ITER_HOLDS_DOCUMENT(&iter)) {
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    bson_iter_document(&iter, &length, &data);
    concern_error_ = WriteConcernErrorText({data, length});
    listed = true;
  }
  const auto gathered = Entries(reply, "writeConcernErrors");
  if (!gathered.empty()) {
    concern_error_ = WriteConcernErrorText(gathered.back());
    listed = true;
  }
  return listed;
}

std::string BulkWriteErrors::Text() const {
  std::vector<std::string> causes;
  if (concern_error_) causes.push_back("write concern error: " + *concern_error_);
  if (!write_errors_.empty()) {
    std::string list = "[";
    for (size_t i = 0; i < write_errors_.size(); ++i) {
      if (i != 0) list += ", ";
      if (list.size() > kListTextLimit) {
        // Appended piece by piece: g++ 12 at -O3 (a Release build) warns, wrongly, that
        // `"+" + std::to_string(...)` may copy overlapping bytes (-Wrestrict).
        list += '+';
        list += std::to_string(write_errors_.size() - i);
        list += " more errors...";
        break;
      }
      list += write_errors_[i];
    }
    list += "]";
    causes.push_back("write errors: " + list);
  }
  std::string text = "bulk write exception: ";
  if (causes.empty()) return text + "no causes";
  for (size_t i = 0; i < causes.size(); ++i) {
    if (i != 0) text += ", ";
    text += causes[i];
  }
  return text;
}

}  // namespace mongo

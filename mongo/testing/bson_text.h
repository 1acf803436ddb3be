// Encoded BSON documents as text, for tests: canonical extended JSON shows
// each value's BSON type ({"$numberInt": "7"}), so a test of the encoding can
// compare one string.
#pragma once

#include <bson/bson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mongo::testing {

// The canonical extended JSON of the document `bytes`, or a text that says
// why it is not one (the bytes do not frame a document, or its elements do
// not parse).
inline std::string CanonicalJson(std::string_view bytes) {
  bson_t view;
  if (!bson_init_static(&view, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    return "not a BSON document";
  }
  size_t offset = 0;
  if (!bson_validate(&view, BSON_VALIDATE_NONE, &offset)) {
    return "invalid BSON at byte " + std::to_string(offset);
  }
  char* json = bson_as_canonical_extended_json(&view, nullptr);
  std::string text = json != nullptr ? json : "not printable";
  bson_free(json);
  return text;
}

// The number of top-level fields of the document `bytes`.
inline uint32_t FieldCount(std::string_view bytes) {
  bson_t view;
  if (!bson_init_static(&view, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    return 0;
  }
  return bson_count_keys(&view);
}

struct BsonDeleter {
  void operator()(bson_t* document) const { bson_destroy(document); }
};
using OwnedBson = std::unique_ptr<bson_t, BsonDeleter>;

// The document that the (relaxed or canonical) extended JSON `json` spells;
// null when it does not parse.
inline OwnedBson BsonFromJson(std::string_view json) {
  bson_error_t error;
  return OwnedBson(bson_new_from_json(reinterpret_cast<const uint8_t*>(json.data()),
                                      static_cast<ssize_t>(json.size()), &error));
}

}  // namespace mongo::testing

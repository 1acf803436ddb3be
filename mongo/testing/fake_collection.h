// FakeCollection: a WritableCollection for tests that records what it is
// asked to do, in order, and fails where a test tells it to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <bson/bson.h>

#include "mongo/collection.h"

namespace mongo {

class FakeCollection final : public WritableCollection {
 public:
  struct InsertCall {
    std::vector<std::string> documents;  // canonical extended JSON
    bool ordered;
  };

  base::Status Drop() override {
    calls.push_back("drop");
    if (!drop_error.empty()) return base::Fail(drop_error);
    return {};
  }

  std::expected<int64_t, base::Error> InsertMany(std::span<const std::string_view> documents,
                                                 bool ordered) override {
    calls.push_back("insert");
    if (inserts.size() == failing_insert) return base::Fail(insert_error);
    InsertCall call{{}, ordered};
    for (std::string_view document : documents) call.documents.push_back(Json(document));
    inserts.push_back(std::move(call));
    return static_cast<int64_t>(documents.size());
  }

  std::expected<std::string, base::Error> CreateIndex(std::string_view field) override {
    calls.push_back("index " + std::string(field));
    if (!index_error.empty()) return base::Fail(index_error);
    return std::string(field) + "_1";
  }

  // The canonical extended JSON of an encoded document.
  static std::string Json(std::string_view bytes) {
    bson_t document;
    if (!bson_init_static(&document, reinterpret_cast<const uint8_t*>(bytes.data()),
                          bytes.size())) {
      return "not a document";
    }
    char* json = bson_as_canonical_extended_json(&document, nullptr);
    std::string text = json;
    bson_free(json);
    return text;
  }

  std::vector<std::string> calls;  // "drop", "insert", "index {...}" in order
  std::vector<InsertCall> inserts;
  std::string drop_error;
  std::string index_error;
  size_t failing_insert = std::numeric_limits<size_t>::max();  // index of the insert that fails
  std::string insert_error = "boom";
};

}  // namespace mongo

// FakeCollection: a WritableCollection for tests that records what it is
// asked to do, in order, and fails where a test tells it to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "mongo/collection.h"
#include "mongo/testing/bson_text.h"

namespace mongo {

class FakeCollection final : public WritableCollection {
 public:
  struct InsertCall {
    std::vector<std::string> documents;  // canonical extended JSON
    bool ordered;
  };

  ClientStatus Drop() override {
    calls.push_back("drop");
    if (!drop_error.empty()) return Fail(drop_error);
    return {};
  }

  std::expected<int64_t, ClientError> InsertMany(std::span<const std::string_view> documents,
                                                 bool ordered) override {
    calls.push_back("insert");
    if (inserts.size() == failing_insert) return Fail(insert_error);
    InsertCall call{{}, ordered};
    for (std::string_view document : documents)
      call.documents.push_back(testing::CanonicalJson(document));
    inserts.push_back(std::move(call));
    return static_cast<int64_t>(documents.size());
  }

  std::expected<std::string, ClientError> CreateIndex(std::string_view field) override {
    calls.push_back("index " + std::string(field));
    if (!index_error.empty()) return Fail(index_error);
    return std::string(field) + "_1";
  }

  std::vector<std::string> calls;  // "drop", "insert", "index {...}" in order
  std::vector<InsertCall> inserts;
  std::string drop_error;
  std::string index_error;
  size_t failing_insert = std::numeric_limits<size_t>::max();  // index of the insert that fails
  std::string insert_error = "boom";
};

}  // namespace mongo

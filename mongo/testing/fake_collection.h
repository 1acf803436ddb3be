// FakeCollection: a WritableCollection for tests that records what it is
// asked to do, in order, and fails where a test tells it to. It keeps the
// number of records it holds and its identity as a server would: a drop
// empties it, the first insert after one creates it with a new UUID.
// `before_read` stands in for another client, run before each read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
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
    DropByAnother();
    return {};
  }

  std::expected<int64_t, ClientError> InsertMany(std::span<const std::string_view> documents,
                                                 bool ordered) override {
    calls.push_back("insert");
    if (inserts.size() == failing_insert) return Fail(insert_error, insert_error_kind);
    if (!exists) MakeNew();
    stored += static_cast<int64_t>(documents.size());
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

  ClientStatus Create() override {
    calls.push_back("create");
    if (!create_error.empty()) return Fail(create_error);
    if (!exists) MakeNew();
    return {};
  }

  std::expected<CollectionIdentity, ClientError> ReadIdentity() override {
    calls.push_back("identity");
    if (before_read) before_read();
    if (!read_error.empty()) return Fail(read_error);
    return CollectionIdentity{exists, exists && reports_uuid ? uuid : ""};
  }

  std::expected<int64_t, ClientError> CountRecords(std::optional<int64_t> expected) override {
    calls.push_back("count");
    counts_expecting.push_back(expected);
    if (before_read) before_read();
    if (!read_error.empty()) return Fail(read_error);
    return stored;
  }

  bool WritesConfirmed() const override { return confirmed; }

  // What another client's drop does.
  void DropByAnother() {
    exists = false;
    stored = 0;
  }

  // The collection as a first insert or a create after a drop makes it.
  void MakeNew() {
    exists = true;
    uuid = "uuid-" + std::to_string(++creations);
  }

  std::vector<std::string> calls;  // "drop", "insert", "index {...}", "identity", "count"
  std::vector<InsertCall> inserts;
  std::string drop_error;
  std::string index_error;
  size_t failing_insert = std::numeric_limits<size_t>::max();  // index of the insert that fails
  std::string insert_error = "boom";
  ErrorKind insert_error_kind = ErrorKind::kOther;
  std::vector<std::optional<int64_t>> counts_expecting;  // what each count was told to expect
  std::string create_error;
  std::string read_error;  // of both reads
  bool exists = false;
  std::string uuid;
  int creations = 0;
  int64_t stored = 0;
  bool reports_uuid = true;
  bool confirmed = true;
  std::function<void()> before_read;
};

}  // namespace mongo

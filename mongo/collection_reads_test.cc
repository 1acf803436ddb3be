#include "mongo/collection_reads.h"

#include <string>

#include <gtest/gtest.h>

#include "mongo/testing/bson_text.h"

namespace mongo {
namespace {

TEST(CollectionReadsTest, IdentityFromListCollections) {
  struct Case {
    std::string reply;
    bool ok;
    bool exists;
    std::string uuid;
  };
  const std::string uuid(16, '\x01');
  const Case cases[] = {
      {R"({"ok": 1, "cursor": {"id": 0, "firstBatch": []}})", true, false, ""},
      {R"({"ok": 1, "cursor": {"id": 0, "firstBatch": [{"name": "faculty", "info":
           {"readOnly": false, "uuid": {"$binary": {"base64": "AQEBAQEBAQEBAQEBAQEBAQ==",
                                                    "subType": "04"}}}}]}})",
       true, true, uuid},
      // A server that reports no UUID.
      {R"({"ok": 1, "cursor": {"firstBatch": [{"name": "faculty", "info": {}}]}})", true, true, ""},
      {R"({"ok": 1, "cursor": {"firstBatch": [{"name": "faculty"}]}})", true, true, ""},
      {R"({"ok": 1})", false, false, ""},
      {R"({"ok": 1, "cursor": {"firstBatch": [7]}})", false, false, ""},
  };
  for (const Case& c : cases) {
    auto identity = IdentityFromReply(*testing::BsonFromJson(c.reply));
    ASSERT_EQ(identity.has_value(), c.ok) << c.reply;
    if (!c.ok) continue;
    EXPECT_EQ(identity->exists, c.exists) << c.reply;
    EXPECT_EQ(identity->uuid, c.uuid) << c.reply;
  }
}

TEST(CollectionReadsTest, CountFromAggregate) {
  struct Case {
    std::string reply;
    int64_t count;  // -1: an error
  };
  const Case cases[] = {
      {R"({"ok": 1, "cursor": {"firstBatch": []}})", 0},
      {R"({"ok": 1, "cursor": {"firstBatch": [{"_id": 1, "n": 20000}]}})", 20000},
      {R"({"ok": 1, "cursor": {"firstBatch": [{"_id": 1, "n": {"$numberLong": "5000000000"}}]}})",
       5000000000},
      {R"({"ok": 1, "cursor": {"firstBatch": [{"_id": 1}]}})", -1},
      {R"({"ok": 1})", -1},
  };
  for (const Case& c : cases) {
    auto count = CountFromReply(*testing::BsonFromJson(c.reply));
    EXPECT_EQ(count ? *count : -1, c.count) << c.reply;
  }
}

TEST(CollectionReadsTest, FigureFromCollStats) {
  struct Case {
    std::string reply;
    int64_t figure;  // -1: an error
  };
  const Case cases[] = {
      {R"({"ok": 1, "cursor": {"firstBatch": [{"ns": "zad.faculty", "count": 20000}]}})", 20000},
      {R"({"ok": 1, "cursor": {"firstBatch": [{"count": 20000.0}]}})", 20000},
      // A sharded cluster's: one document a shard.
      {R"({"ok": 1, "cursor": {"firstBatch": [{"shard": "a", "count": 700},
                                               {"shard": "b", "count": {"$numberLong": "300"}}]}})",
       1000},
      {R"({"ok": 1, "cursor": {"firstBatch": []}})", -1},
      {R"({"ok": 1, "cursor": {"firstBatch": [{"count": "20000"}]}})", -1},
      {R"({"ok": 1, "n": 20000})", -1},
  };
  for (const Case& c : cases) {
    auto figure = FigureFromReply(*testing::BsonFromJson(c.reply));
    EXPECT_EQ(figure ? *figure : -1, c.figure) << c.reply;
  }
}

}  // namespace
}  // namespace mongo

#include "mongo/bulk_write_error.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "mongo/testing/bson_text.h"

namespace mongo {
namespace {

testing::OwnedBson FromJson(const std::string& json) {
  testing::OwnedBson document = testing::BsonFromJson(json);
  EXPECT_NE(document, nullptr) << json;
  return document;
}

// A reply listing `count` duplicate-key errors with 100-byte messages.
std::string ManyWriteErrors(int count) {
  std::string json = R"({"insertedCount": 0, "writeErrors": [)";
  for (int i = 0; i < count; ++i) {
    if (i != 0) json += ",";
    json += R"({"index": )" + std::to_string(i) + R"(, "code": 11000, "errmsg": ")" +
            std::string(100, 'e') + R"("})";
  }
  return json + "]}";
}

TEST(BulkWriteErrorTest, TextsOfReplies) {
  struct Case {
    std::string reply;
    bool has_errors;
    std::string text;
  };
  const std::string e100(100, 'e');
  std::string twenty_listed = "[";
  for (int i = 0; i < 20; ++i) twenty_listed += (i ? ", " : "") + e100;
  const Case cases[] = {
      {R"({"insertedCount": 3})", false, "bulk write exception: no causes"},
      {R"({"insertedCount": 3, "writeErrors": [], "writeConcernErrors": []})", false,
       "bulk write exception: no causes"},
      {R"({"writeErrors": [{"index": 0, "code": 11000, "errmsg": "E11000 duplicate key"}]})", true,
       "bulk write exception: write errors: [E11000 duplicate key]"},
      {R"({"writeErrors": [{"index": 0, "code": 121, "errmsg": "failed validation",
           "errInfo": {"reason": "x"}}, {"index": 4, "code": 2, "errmsg": "bad"}]})",
       true, R"(bulk write exception: write errors: [failed validation: { "reason" : "x" }, bad])"},
      {R"({"writeConcernErrors": [{"code": 64, "codeName": "WriteConcernFailed",
           "errmsg": "waiting for replication timed out"}]})",
       true,
       "bulk write exception: write concern error: (WriteConcernFailed) waiting for "
       "replication timed out"},
      {R"({"writeConcernErrors": [{"code": 64, "errmsg": "no name"}],
           "writeErrors": [{"index": 1, "code": 11000, "errmsg": "dup"}]})",
       true, "bulk write exception: write concern error: no name, write errors: [dup]"},
      // Twenty messages bring the list past 2000 bytes: the rest is counted.
      {ManyWriteErrors(25), true,
       "bulk write exception: write errors: " + twenty_listed + ", +5 more errors...]"},
      {ManyWriteErrors(20), true, "bulk write exception: write errors: " + twenty_listed + "]"},
  };
  for (const Case& c : cases) {
    auto reply = FromJson(c.reply);
    EXPECT_EQ(HasBulkWriteErrors(*reply), c.has_errors) << c.reply;
    EXPECT_EQ(BulkWriteErrorText(*reply), c.text) << c.reply;
  }
}

}  // namespace
}  // namespace mongo

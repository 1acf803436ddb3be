#include "mongo/retryable_write.h"

#include <mongoc/mongoc.h>

#include <string>

#include <gtest/gtest.h>

#include "mongo/testing/bson_text.h"

namespace mongo {
namespace {

TEST(RetryableWriteTest, WhichFailuresMayBeSentAgain) {
  struct Case {
    const char* what;
    bool ok;
    uint32_t domain;  // of the client's error; 0 for none
    std::string reply;
    int32_t wire_version;
    bool retryable;
  };
  const Case cases[] = {
      {"connection lost", false, MONGOC_ERROR_STREAM, "{}", 17, true},
      {"reply cut short", false, MONGOC_ERROR_PROTOCOL, "{}", 17, true},
      {"labelled by the server", false, MONGOC_ERROR_SERVER,
       R"({"ok": 0, "code": 10107, "errorLabels": ["RetryableWriteError"]})", 17, true},
      {"labelled write concern error", false, MONGOC_ERROR_WRITE_CONCERN,
       R"({"ok": 1, "writeConcernError": {"code": 91}, "errorLabels": ["RetryableWriteError"]})",
       17, true},
      {"unlabelled on a labelling server", false, MONGOC_ERROR_SERVER,
       R"({"ok": 0, "code": 10107})", 17, false},
      {"not primary, old server", false, MONGOC_ERROR_SERVER, R"({"ok": 0, "code": 10107})", 8,
       true},
      {"shutting down, old server", false, MONGOC_ERROR_WRITE_CONCERN,
       R"({"ok": 1, "writeConcernError": {"code": 91}})", 8, true},
      {"duplicate key, old server", false, MONGOC_ERROR_SERVER, R"({"ok": 0, "code": 11000})", 8,
       false},
      {"gathered write concern errors, old server", false, MONGOC_ERROR_WRITE_CONCERN,
       R"({"insertedCount": 2, "writeConcernErrors": [{"code": 64}, {"code": 11602}]})", 8, true},
      {"gathered labels", false, MONGOC_ERROR_SERVER,
       R"({"insertedCount": 0, "errorLabels": ["RetryableWriteError"]})", 17, true},
      {"rejected records", true, 0,
       R"({"ok": 1, "n": 0, "writeErrors": [{"index": 0, "code": 11000}]})", 17, false},
      {"unauthorized", false, MONGOC_ERROR_SERVER, R"({"ok": 0, "code": 13})", 17, false},
  };
  for (const Case& c : cases) {
    bson_error_t error{};
    error.domain = c.domain;
    if (c.domain == MONGOC_ERROR_PROTOCOL) error.code = MONGOC_ERROR_PROTOCOL_INVALID_REPLY;
    const testing::OwnedBson reply = testing::BsonFromJson(c.reply);
    ASSERT_NE(reply, nullptr) << c.reply;
    EXPECT_EQ(IsRetryableWriteError(c.ok, error, *reply, c.wire_version), c.retryable) << c.what;
  }
}

}  // namespace
}  // namespace mongo

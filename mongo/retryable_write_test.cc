/*
 * Runs IsRetryableWriteError over a table of failed writes. Each row gives the client's error, the
 * reply as JSON and the server's wire version; the loop turns these into driver structures and
 * compares the verdict with the row's. Rows at wire version 17 can pass only through a network
 * error or a label, while rows at 8 fall back to the error codes.
 */
#include "mongo/retryable_write.h"

#include <mongoc/mongoc.h>

#include <string>

#include <gtest/gtest.h>

#include "mongo/testing/bson_text.h"

namespace mongo {
namespace {

// `reply` is the driver's summary of an insert's replies, as
// mongoc_collection_insert_many gives it, and `code` the code of the
// client's error: for a server error, the command's own code, or the first
// refused record's when records were refused.
TEST(RetryableWriteTest, WhichFailuresMayBeSentAgain) {
  struct Case {
    const char* what;
    bool ok;
    uint32_t domain;  // of the client's error; 0 for none
    uint32_t code;
    std::string reply;
    // Falls on either side of 9, where labelling starts: the same unlabelled 10107 is refused at
    // 17 and accepted at 8.
    int32_t wire_version;
    bool retryable;
  };
  // In the gathered row, 64 is not a retryable code but 11602 is, and one match is enough. A
  // refused record keeps the client's own code out of the decision: 11600 with a writeErrors entry
  // gives false, while 11000 with such an entry still gives true through the write concern's 91.
  const Case cases[] = {
      {"connection lost", false, MONGOC_ERROR_STREAM, 0, "{}", 17, true},
      {"reply cut short", false, MONGOC_ERROR_PROTOCOL, MONGOC_ERROR_PROTOCOL_INVALID_REPLY, "{}",
       17, true},
      {"labelled by the server", false, MONGOC_ERROR_SERVER, 10107,
       R"({"insertedCount": 0, "writeErrors": [], "errorLabels": ["RetryableWriteError"]})", 17,
       true},
      {"labelled write concern error", false, MONGOC_ERROR_WRITE_CONCERN, 91,
       R"({"insertedCount": 2, "writeErrors": [], "writeConcernErrors": [{"code": 91}],
           "errorLabels": ["RetryableWriteError"]})",
       17, true},
      {"unlabelled on a labelling server", false, MONGOC_ERROR_SERVER, 10107,
       R"({"insertedCount": 0, "writeErrors": []})", 17, false},
      {"not primary, old server", false, MONGOC_ERROR_SERVER, 10107,
       R"({"insertedCount": 0, "writeErrors": []})", 8, true},
      {"shutting down, old server", false, MONGOC_ERROR_WRITE_CONCERN, 91,
       R"({"insertedCount": 2, "writeErrors": [], "writeConcernErrors": [{"code": 91}]})", 8, true},
      {"the server's own write concern error, old server", false, MONGOC_ERROR_WRITE_CONCERN, 91,
       R"({"ok": 1, "writeConcernError": {"code": 91}})", 8, true},
      {"duplicate key, old server", false, MONGOC_ERROR_SERVER, 11000,
       R"({"insertedCount": 0, "writeErrors": []})", 8, false},
      {"gathered write concern errors, old server", false, MONGOC_ERROR_WRITE_CONCERN, 64,
       R"({"insertedCount": 2, "writeErrors": [],
           "writeConcernErrors": [{"code": 64}, {"code": 11602}]})",
       8, true},
      {"a record refused with a retryable code, old server", false, MONGOC_ERROR_SERVER, 11600,
       R"({"insertedCount": 1, "writeErrors": [{"index": 1, "code": 11600}]})", 8, false},
      {"a record refused, and the write concern failed, old server", false, MONGOC_ERROR_SERVER,
       11000,
       R"({"insertedCount": 1, "writeErrors": [{"index": 1, "code": 11000}],
           "writeConcernErrors": [{"code": 91}]})",
       8, true},
      {"rejected records", false, MONGOC_ERROR_SERVER, 11000,
       R"({"insertedCount": 0, "writeErrors": [{"index": 0, "code": 11000}]})", 17, false},
      {"unauthorized", false, MONGOC_ERROR_SERVER, 13, R"({"insertedCount": 0, "writeErrors": []})",
       17, false},
  };
  for (const Case& c : cases) {
    // Zeroed first, so a row sets just the two fields that the decision reads.
    bson_error_t error{};
    error.domain = c.domain;
    error.code = c.code;
    const testing::OwnedBson reply = testing::BsonFromJson(c.reply);
    // Must stop the test, not just record a failure, because the next line dereferences the reply.
    ASSERT_NE(reply, nullptr) << c.reply;
    EXPECT_EQ(IsRetryableWriteError(c.ok, error, *reply, c.wire_version), c.retryable) << c.what;
  }
}

}  // namespace
}  // namespace mongo

/*
 * Feeds server replies, written as JSON, through BulkWriteErrors and checks what it has gathered
 * at the end. Both tests are tables: each row holds the replies to one insert in the order its
 * commands were sent, and the loop below parses them to BSON and adds them to an object made for
 * that row. State builds up across the replies of a row, so the order within a row matters while
 * the order of the rows does not. One test compares the full text and whether a cause was listed,
 * the other only the duplicate-key flag.
 */
#include "mongo/bulk_write_error.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mongo/testing/bson_text.h"

namespace mongo {
namespace {

// A parse failure is reported together with the JSON text, which points to the row at fault.
testing::OwnedBson FromJson(const std::string& json) {
  testing::OwnedBson document = testing::BsonFromJson(json);
  EXPECT_NE(document, nullptr) << json;
  return document;
}

// A reply listing `count` duplicate-key errors with 100-byte messages.
std::string ManyWriteErrors(int count) {
  // A count of 0 would give an empty array, which lists no cause.
  std::string json = R"({"ok": 1, "n": 0, "writeErrors": [)";
  for (int i = 0; i < count; ++i) {
    if (i != 0) json += ",";
    // The index starts at 0 again in every reply; Add doesn't read it, so the order of messages
    // comes from the order of replies and of their entries.
    json += R"({"index": )" + std::to_string(i) + R"(, "code": 11000, "errmsg": ")" +
            std::string(100, 'e') + R"("})";
  }
  return json + "]}";
}

TEST(BulkWriteErrorTest, TextsOfReplies) {
  struct Case {
    std::vector<std::string> replies;  // to the insert's commands, in order
    // Also checked, negated, against empty().
    bool listed;                       // whether any reply listed a cause
    std::string text;
  };
  const std::string e100(100, 'e');
  std::string twenty_listed = "[";
  // The list is cut when it exceeds 2000 bytes before a message is appended. Before the 20th
  // message it holds 1 + 19 * 102 = 1939 bytes, so that one still goes in; before a 21st it holds
  // 2041, so the remaining ones are counted instead. With exactly 20 there is no 21st to trigger
  // the cut.
  for (int i = 0; i < 20; ++i) twenty_listed += (i ? ", " : "") + e100;
  // An absent "writeErrors" and an empty one must give the same result.
  const Case cases[] = {
      {{R"({"ok": 1, "n": 3})"}, false, "bulk write exception: no causes"},
      {{R"({"ok": 1, "n": 3, "writeErrors": []})"}, false, "bulk write exception: no causes"},
      {{R"({"writeErrors": [{"index": 0, "code": 11000, "errmsg": "E11000 duplicate key"}]})"},
       true,
       "bulk write exception: write errors: [E11000 duplicate key]"},
      {{R"({"writeErrors": [{"index": 0, "code": 121, "errmsg": "failed validation",
            "errInfo": {"reason": "x"}}, {"index": 4, "code": 2, "errmsg": "bad"}]})"},
       true,
       R"(bulk write exception: write errors: [failed validation: { "reason" : "x" }, bad])"},
      {{R"({"writeErrors": [{"index": 0, "code": 121, "errmsg": "empty", "errInfo": {}}]})"},
       true,
       "bulk write exception: write errors: [empty: { }]"},
      // Spaced the same by every release of libbson; a string's own spaces,
      // brackets and escaped quotes stay as they are.
      {{R"({"writeErrors": [{"index": 0, "code": 121, "errmsg": "nested", "errInfo":
            {"rules": [], "none": {}, "s": "a  b: {[\" ]}", "list": [1, {"k": [[]]}]}}]})"},
       true,
       R"(bulk write exception: write errors: [nested: { "rules" : [ ], "none" : { }, )"
       R"("s" : "a  b: {[\" ]}", "list" : [ 1, { "k" : [ [ ] ] } ] }])"},
      {{R"({"writeConcernError": {"code": 64, "codeName": "WriteConcernFailed",
            "errmsg": "waiting for replication timed out"}})"},
       true,
       "bulk write exception: write concern error: (WriteConcernFailed) waiting for "
       "replication timed out"},
      {{R"({"writeConcernError": {"code": 64, "errmsg": "no name"},
            "writeErrors": [{"index": 1, "code": 11000, "errmsg": "dup"}]})"},
       true,
       "bulk write exception: write concern error: no name, write errors: [dup]"},
      // As the driver gathers them.
      {{R"({"insertedCount": 1, "writeErrors": [{"index": 1, "code": 11000, "errmsg": "dup"}],
            "writeConcernErrors": [{"code": 64, "errmsg": "old"}, {"code": 64, "errmsg": "new"}]})"},
       true,
       "bulk write exception: write concern error: new, write errors: [dup]"},
      // One insert sent as several commands: their records in order, the
      // latest write concern error.
      {{R"({"writeErrors": [{"index": 0, "code": 1, "errmsg": "a"}],
            "writeConcernError": {"code": 64, "errmsg": "first"}})",
        R"({"ok": 1, "n": 2})",
        R"({"writeErrors": [{"index": 0, "code": 1, "errmsg": "b"}],
            "writeConcernError": {"code": 64, "errmsg": "second"}})"},
       true,
       "bulk write exception: write concern error: second, write errors: [a, b]"},
      // Twenty messages bring the list past 2000 bytes: the rest is counted.
      {{ManyWriteErrors(25)},
       true,
       "bulk write exception: write errors: " + twenty_listed + ", +5 more errors...]"},
      {{ManyWriteErrors(20)}, true, "bulk write exception: write errors: " + twenty_listed + "]"},
      {{ManyWriteErrors(12), ManyWriteErrors(13)},
       true,
       "bulk write exception: write errors: " + twenty_listed + ", +5 more errors...]"},
  };
  for (const Case& c : cases) {
    BulkWriteErrors errors;
    bool listed = false;
    // Add stands on the left of || so that it runs for every reply; the other way round, the
    // replies after the first listed cause would be skipped.
    for (const std::string& json : c.replies) listed = errors.Add(*FromJson(json)) || listed;
    EXPECT_EQ(listed, c.listed) << c.replies[0];
    // Add answers for one reply and empty() for all so far, so the two agree only once the results
    // are combined over the row.
    EXPECT_EQ(errors.empty(), !c.listed) << c.replies[0];
    EXPECT_EQ(errors.Text(), c.text) << c.replies[0];
  }
}

// Which refusals say that the collection held a record's key already.
TEST(BulkWriteErrorTest, DuplicateKeys) {
  struct Case {
    std::vector<std::string> replies;
    bool duplicate_keys;
  };
  // Only codes inside "writeErrors" count, so 11000 in a write concern error leaves the flag
  // false. One match among other errors is enough, and a 64-bit code counts like a 32-bit one.
  const Case cases[] = {
      {{R"({"ok": 1, "n": 3})"}, false},
      {{R"({"writeErrors": [{"index": 0, "code": 121, "errmsg": "failed validation"}]})"}, false},
      {{R"({"writeConcernError": {"code": 11000, "errmsg": "not a record's"}})"}, false},
      {{R"({"writeErrors": [{"index": 0, "code": 121, "errmsg": "v"},
                            {"index": 1, "code": 11000, "errmsg": "dup"}]})"},
       true},
      {{R"({"writeErrors": [{"index": 0, "code": {"$numberLong": "11000"}, "errmsg": "d"}]})"},
       true},
      // Only a later command of the insert met one.
      {{R"({"ok": 1, "n": 2})", ManyWriteErrors(1)}, true},
  };
  for (const Case& c : cases) {
    // The flag never goes back to false, so sharing one object between rows would carry a true
    // into the next.
    BulkWriteErrors errors;
    for (const std::string& json : c.replies) (void)errors.Add(*FromJson(json));
    // Names the row by its last reply, since the final row's duplicate key is there.
    EXPECT_EQ(errors.duplicate_keys(), c.duplicate_keys) << c.replies.back();
  }
}

}  // namespace
}  // namespace mongo

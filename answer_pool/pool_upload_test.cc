/*
 * Runs ReplaceAnswerPool against a fake collection that logs its calls and a reporter that keeps
 * its messages, so neither a file nor a database is needed. One test follows a valid pool through
 * to the insert; the other goes through the problem inputs and checks how far each one got.
 */
#include "answer_pool/pool_upload.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/recording_reporter.h"
#include "mongo/testing/fake_collection.h"

namespace answer_pool {
namespace {

using base::RecordingReporter;

TEST(PoolUploadTest, ValidPoolIsDroppedAndInsertedInOneOrderedCall) {
  mongo::FakeCollection collection;
  // With this error set, the empty notices expected below show that a failed drop neither stops
  // the insert nor gets reported.
  collection.drop_error = "drop failures are not reported";
  RecordingReporter reporter;
  ReplaceAnswerPool(R"({"q19": ["Yes", null], "q24": null})", collection, reporter);
  EXPECT_EQ(collection.calls, (std::vector<std::string>{"drop", "insert"}));
  ASSERT_EQ(collection.inserts.size(), 1u);
  EXPECT_TRUE(collection.inserts[0].ordered);
  // A null inside an options list is stored as an empty string, while a null in place of the whole
  // list stays null.
  EXPECT_EQ(
      collection.inserts[0].documents,
      (std::vector<std::string>{R"({ "_id" : "q19", "qno" : "q19", "options" : [ "Yes", "" ] })",
                                R"({ "_id" : "q24", "qno" : "q24", "options" : null })"}));
  EXPECT_EQ(reporter.progress, std::vector<std::string>{"inserted 2 answer-pool questions"});
  EXPECT_TRUE(reporter.notices.empty());
}

TEST(PoolUploadTest, ProblemsAreNotices) {
  struct Case {
    std::optional<std::string_view> file_text;
    bool insert_fails;
    std::vector<std::string> calls;
    std::string notice;
  };
  // The first three cases stop before the drop and so expect no calls; an empty object and null
  // both parse as an empty pool, which is dropped but not inserted.
  const Case cases[] = {
      {std::nullopt, false, {}, "student_answer_pool.json not found, skipping pool upload"},
      {"[]", false, {}, "pool parse: cannot read answer pool from JSON array: expected an object"},
      {"{", false, {}, "pool parse: unexpected end of JSON input"},
      {"{}", false, {"drop"}, "pool insert: must provide at least one element in input slice"},
      {"null", false, {"drop"}, "pool insert: must provide at least one element in input slice"},
      {R"({"q": []})", true, {"drop", "insert"}, "pool insert: boom"},
  };
  for (const Case& c : cases) {
    mongo::FakeCollection collection;
    if (c.insert_fails) collection.failing_insert = 0;
    RecordingReporter reporter;
    ReplaceAnswerPool(c.file_text, collection, reporter);
    EXPECT_EQ(collection.calls, c.calls) << c.notice;
    EXPECT_EQ(reporter.notices, std::vector<std::string>{c.notice});
    EXPECT_TRUE(reporter.progress.empty());
  }
}

}  // namespace
}  // namespace answer_pool

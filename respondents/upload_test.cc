/*
 * Tests the load steps against a fake collection that records its calls and can be told to fail.
 * Generated records carry the serial numbers 1 to count, so batch sizes, document order and
 * messages can be worked out from the count alone. The upload tests pass no check, which leaves
 * the plain insert loop under test.
 */
#include "respondents/upload.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/byte_source.h"
#include "base/testing/recording_reporter.h"
#include "mongo/testing/fake_collection.h"
#include "respondents/testing/numbered_records.h"

namespace respondents {
namespace {

using base::RecordingReporter;

using mongo::FakeCollection;

using testing::MakeNumberedRecords;

TEST(UploadTest, BatchesOfFiveHundredInFileOrder) {
  struct Case {
    size_t records;
    std::vector<size_t> batch_sizes;
    std::vector<std::string> progress;
  };
  // The counts sit around the batch size: 500 fills one batch with no empty one after it, and 501
  // spills a single record into a second.
  const Case cases[] = {
      {0, {}, {"inserted 0 faculty docs"}},
      {1, {1}, {"  inserted 1..1", "inserted 1 faculty docs"}},
      {500, {500}, {"  inserted 1..500", "inserted 500 faculty docs"}},
      {501, {500, 1}, {"  inserted 1..500", "  inserted 501..501", "inserted 501 faculty docs"}},
      {1234,
       {500, 500, 234},
       {"  inserted 1..500", "  inserted 501..1000", "  inserted 1001..1234",
        "inserted 1234 faculty docs"}},
  };
  for (const Case& c : cases) {
    FakeCollection collection;
    RecordingReporter reporter;
    // The temporary holding the records lives until the end of this full expression, so they stay
    // valid throughout the call.
    auto total = UploadWorkRecords(collection, MakeNumberedRecords(c.records)->records,
                                   RespondentKind::kFaculty, reporter);
    ASSERT_TRUE(total);
    EXPECT_EQ(*total, static_cast<int64_t>(c.records));
    std::vector<size_t> sizes;
    // Runs on across batches, so a record lost, repeated or out of order at a batch boundary shows
    // up.
    int64_t next_id = 1;
    for (const auto& batch : collection.inserts) {
      EXPECT_FALSE(batch.ordered);
      sizes.push_back(batch.documents.size());
      for (const std::string& document : batch.documents) {
        // The closing quote after the number keeps 1 from matching 10.
        EXPECT_TRUE(document.starts_with(R"({ "_id" : { "$numberInt" : ")" +
                                         std::to_string(next_id++) + "\""))
            << document;
      }
    }
    EXPECT_EQ(sizes, c.batch_sizes) << c.records;
    EXPECT_EQ(reporter.progress, c.progress) << c.records;
  }
}

TEST(UploadTest, FailedBatchStopsTheUploadWithItsBounds) {
  struct Case {
    size_t records;
    size_t fail_batch;
    std::string error;
    size_t progress_lines;
  };
  // In the last case batches 0 and 1 go in and batch 2 fails, which leaves two progress lines and
  // no total line.
  const Case cases[] = {
      {120, 0, "insert batch 0-120: boom", 0},
      {700, 0, "insert batch 0-500: boom", 0},
      {1234, 1, "insert batch 500-1000: boom", 1},
      {1234, 2, "insert batch 1000-1234: boom", 2},
  };
  for (const Case& c : cases) {
    FakeCollection collection;
    collection.failing_insert = c.fail_batch;
    RecordingReporter reporter;
    auto total = UploadWorkRecords(collection, MakeNumberedRecords(c.records)->records,
                                   RespondentKind::kStudent, reporter);
    ASSERT_FALSE(total);
    EXPECT_EQ(total.error().message, c.error);
    // The failing batch is counted from 0, so its index equals the number of inserts recorded
    // before it; a larger size would mean the upload had gone on.
    EXPECT_EQ(collection.inserts.size(), c.fail_batch);
    EXPECT_EQ(reporter.progress.size(), c.progress_lines);
  }
}

TEST(UploadTest, DropAndIndexFailuresAreNotices) {
  FakeCollection collection;
  RecordingReporter reporter;
  EXPECT_TRUE(ResetCollection(collection, reporter));
  EnsureStatusIndex(collection, reporter);
  EXPECT_EQ(collection.calls, (std::vector<std::string>{"drop", "index status"}));
  EXPECT_TRUE(reporter.notices.empty());

  // The same collection and reporter are used again; the notices were empty until now, so those
  // compared below come from this second round.
  collection.drop_error = "not authorized";
  collection.index_error = "index failed";
  EXPECT_FALSE(ResetCollection(collection, reporter));
  EnsureStatusIndex(collection, reporter);
  EXPECT_EQ(reporter.notices,
            (std::vector<std::string>{"drop (ignored): not authorized", "index: index failed"}));
}

}  // namespace
}  // namespace respondents

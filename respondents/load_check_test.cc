#include "respondents/load_check.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/byte_source.h"
#include "base/testing/recording_reporter.h"
#include "mongo/testing/fake_collection.h"
#include "respondents/testing/numbered_records.h"
#include "respondents/upload.h"

namespace respondents {
namespace {

using base::RecordingReporter;
using mongo::FakeCollection;

using testing::MakeNumberedRecords;

// A run's load: the drop (when `drop`), then the upload with its check.
std::expected<int64_t, base::Error> Load(FakeCollection& collection, size_t records, bool drop,
                                         RecordingReporter& reporter) {
  const bool emptied = drop && ResetCollection(collection, reporter);
  LoadCheck check(collection, "zad.faculty", emptied);
  return UploadWorkRecords(collection, MakeNumberedRecords(records)->records,
                           RespondentKind::kFaculty, reporter, &check);
}

// Another client's hand, at the `at`-th read of this run's check (from 1).
struct Another {
  int at = 0;
  bool drops = false;  // drops the collection
  int64_t adds = 0;    // records it inserts (creating it when gone)
};

void Arrange(FakeCollection& collection, Another another) {
  auto reads = std::make_shared<int>(0);
  collection.before_read = [&collection, another, reads] {
    if (++*reads != another.at) return;
    if (another.drops) collection.DropByAnother();
    if (another.adds > 0 && !collection.exists) collection.MakeNew();
    collection.stored += another.adds;
  };
}

TEST(LoadCheckTest, ReadsOfAQuietLoad) {
  struct Case {
    size_t records;
    bool drop;
    bool create_fails;  // then what is needed is learned after the first batch
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {0, true, false, {"drop", "create", "identity", "identity", "count"}},
      {500, true, false, {"drop", "create", "identity", "insert", "identity", "count"}},
      {1234,
       true,
       false,
       {"drop", "create", "identity", "insert", "insert", "insert", "identity", "count"}},
      // Not emptied: nothing before the first batch, what was there before
      // counted after it; one batch has nothing to compare.
      {120, false, false, {"insert"}},
      {1234,
       false,
       false,
       {"insert", "identity", "count", "insert", "insert", "identity", "count"}},
      // The create refused: learned after the first batch.
      {500, true, true, {"drop", "create", "insert", "count"}},
      {1234,
       true,
       true,
       {"drop", "create", "insert", "identity", "insert", "insert", "identity", "count"}},
  };
  for (const Case& c : cases) {
    FakeCollection collection;
    collection.exists = true;
    collection.stored = c.drop ? 0 : 300;  // another serial range
    if (c.create_fails) collection.create_error = "not authorized";
    RecordingReporter reporter;
    auto total = Load(collection, c.records, c.drop, reporter);
    ASSERT_TRUE(total) << total.error().message;
    EXPECT_EQ(collection.calls, c.calls) << c.records << " " << c.create_fails;
    EXPECT_TRUE(reporter.notices.empty());
    // The last count is told what the run expects, so that the
    // collection's own figure may serve; the count after the first batch,
    // which learns what was there before, expects nothing.
    if (!collection.counts_expecting.empty() && c.calls.back() == "count") {
      const int64_t expected = static_cast<int64_t>(c.records) + (c.drop ? 0 : 300);
      EXPECT_EQ(collection.counts_expecting.back(), expected) << c.records;
      if (collection.counts_expecting.size() > 1) {
        EXPECT_EQ(collection.counts_expecting.front(), std::nullopt) << c.records;
      }
    }
  }
}

TEST(LoadCheckTest, AnotherClientsHandIsFatal) {
  struct Case {
    const char* what;
    size_t records;
    bool drop;
    bool reports_uuid;
    bool create_fails;
    Another another;
    std::string figures;  // of the message; empty: the load passes
  };
  // clang-format off
  const Case cases[] = {
      // Dropped and filled again with as many records: only the UUID shows it.
      {"re-created, same count", 1234, true, true, false, {2, true, 1234}, "1234 inserted, 1234 there"},
      {"re-created, fewer", 1234, true, true, false, {2, true, 700}, "1234 inserted, 700 there"},
      {"dropped", 1234, true, true, false, {2, true, 0}, "1234 inserted, 0 there"},
      // Learned after the first batch: gone then.
      {"dropped after the first batch", 1234, true, true, true, {1, true, 0}, "500 inserted, 0 there"},
      {"filled beside", 1234, true, true, false, {2, false, 5}, "1234 inserted, 1239 there"},
      {"one batch, filled", 120, true, true, false, {1, false, 5}, "120 inserted, 125 there"},
      // Without a UUID the count decides: it cannot see the same count.
      {"no UUID, same count", 1234, true, false, false, {2, true, 1234}, ""},
      {"no UUID, other count", 1234, true, false, false, {2, true, 1000}, "1234 inserted, 1000 there"},
      // Added to what was there: those count too.
      {"beside old records", 1234, false, true, false, {3, false, 2},
       "1234 inserted beside 300 there before, 1536 there"},
      // Within the first batch's reads: taken for what was there before.
      {"at the first count", 1234, false, true, false, {1, false, 2}, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    FakeCollection collection;
    collection.exists = true;
    collection.stored = c.drop ? 0 : 300;
    collection.reports_uuid = c.reports_uuid;
    if (c.create_fails) collection.create_error = "not authorized";
    Arrange(collection, c.another);
    RecordingReporter reporter;
    auto total = Load(collection, c.records, c.drop, reporter);
    if (c.figures.empty()) {
      EXPECT_TRUE(total) << c.what << ": " << total.error().message;
      continue;
    }
    ASSERT_FALSE(total) << c.what;
    std::string figures = c.figures;
    figures.replace(figures.find(" inserted"), 9, " records inserted");
    EXPECT_EQ(total.error().message,
              "zad.faculty was dropped or changed by another client while this run loaded it (" +
                  figures + " now); run again when no other load of it is running")
        << c.what;
  }
}

TEST(LoadCheckTest, UnconfirmedWritesAreNotChecked) {
  FakeCollection collection;
  collection.confirmed = false;
  RecordingReporter reporter;
  ASSERT_TRUE(Load(collection, 1234, true, reporter));
  EXPECT_EQ(collection.calls, (std::vector<std::string>{"drop", "insert", "insert", "insert"}));
}

// A read that fails is the check's failure, with the client's text and its
// kind, never a changed collection.
TEST(LoadCheckTest, FailedReadsSayWhatFailed) {
  struct Case {
    size_t records;
    bool drop;
    size_t inserts;
    std::string error;
  };
  const Case cases[] = {
      {1234, false, 1, "could not check zad.faculty after its first batch: no primary"},
      {1234, true, 1, "could not check zad.faculty after its first batch: no primary"},
      {120, true, 1, "could not check zad.faculty after loading it: no primary"},
  };
  for (const Case& c : cases) {
    FakeCollection collection;
    collection.read_error = "no primary";
    RecordingReporter reporter;
    auto total = Load(collection, c.records, c.drop, reporter);
    ASSERT_FALSE(total);
    EXPECT_EQ(total.error().message, c.error);
    EXPECT_EQ(collection.inserts.size(), c.inserts) << c.error;
  }
}

// A batch refused for keys held already names the other client when they
// are another's; a refusal of the run's own making keeps its text.
TEST(LoadCheckTest, DuplicateKeysOfAnotherClientAreNamed) {
  struct Case {
    const char* what;
    bool drop;
    size_t failing_insert;
    mongo::ErrorKind kind;
    Another another;
    bool named;
  };
  const Case cases[] = {
      {"emptied by the run", true, 1, mongo::ErrorKind::kDuplicateKeys, {}, true},
      {"emptied, first batch", true, 0, mongo::ErrorKind::kDuplicateKeys, {}, true},
      {"refused for another reason", true, 1, mongo::ErrorKind::kRejectedRecords, {}, false},
      // -drop=false: keys that were there before are the run's own doing.
      {"old records", false, 0, mongo::ErrorKind::kDuplicateKeys, {}, false},
      {"old records, later batch", false, 2, mongo::ErrorKind::kDuplicateKeys, {}, false},
      {"re-created meanwhile", false, 2, mongo::ErrorKind::kDuplicateKeys, {3, true, 1000}, true},
      {"filled meanwhile", false, 2, mongo::ErrorKind::kDuplicateKeys, {3, false, 700}, true},
  };
  for (const Case& c : cases) {
    FakeCollection collection;
    collection.exists = true;
    collection.stored = c.drop ? 0 : 300;
    collection.failing_insert = c.failing_insert;
    collection.insert_error = "bulk write exception: write errors: [E11000]";
    collection.insert_error_kind = c.kind;
    Arrange(collection, c.another);
    RecordingReporter reporter;
    auto total = Load(collection, 1234, c.drop, reporter);
    ASSERT_FALSE(total);
    const std::string start = std::to_string(c.failing_insert * 500);
    const std::string end = std::to_string(std::min<size_t>(c.failing_insert * 500 + 500, 1234));
    std::string expected =
        "insert batch " + start + "-" + end + ": bulk write exception: write errors: [E11000]";
    if (c.named) {
      expected +=
          "; another client loaded zad.faculty during this run: run again when no other load of "
          "it is running";
    }
    EXPECT_EQ(total.error().message, expected) << c.what;
  }
}

}  // namespace
}  // namespace respondents

/*
 * Feeds small in-memory CSV texts to LoadWorkRecords and checks which refusal comes back, when the
 * unchanged-file callback runs, and that loaded records survive a move. The Load helper fixes the
 * name, kind and clock, so a case varies just the bytes, their chunking and whether the file
 * counts as changed. The order test pins the precedence listed in the loader's header: a check
 * added or moved there needs a matching case here.
 */
#include "respondents/load_work_records.h"

#include <gtest/gtest.h>

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_source.h"
#include "respondents/testing/test_sources.h"

namespace respondents {
namespace {

constexpr std::string_view kChanged = "in.csv changed while it was read";

// A constant time in milliseconds, so that building the records does not depend on when the test
// runs.
int64_t FixedClock() { return 1'700'000'000'000; }

std::expected<LoadedWorkRecords, base::Error> Load(base::ByteSource& source, bool changed) {
  return LoadWorkRecords(
      source, "in.csv", RespondentKind::kFaculty,
      [changed]() -> base::Status {
        if (changed) return base::Fail(std::string(kChanged));
        return {};
      },
      FixedClock);
}

// Passes on the reads of another source and counts them.
class CountedReads final : public base::ByteSource {
 public:
  // Keeps a reference: the wrapped source must outlive this object.
  explicit CountedReads(base::ByteSource& source) : source_(source) {}

  std::expected<base::ReadResult, base::Error> Read(std::span<char> buffer) override {
    // Counted before the read is passed on, so one that fails or returns no bytes counts too.
    ++reads_;
    return source_.Read(buffer);
  }
  int reads() const { return reads_; }

 private:
  base::ByteSource& source_;
  int reads_ = 0;
};

// Each input holds the fault it names and others that come later in the
// order: only the first is reported. An empty `refusal` loads.
TEST(LoadWorkRecordsTest, ReportsTheFirstRefusalInOrder) {
  struct Case {
    std::string_view name;
    std::string_view csv;
    bool changed;
    // An prefix is enough, which leaves the rest of a message free to change.
    std::string_view refusal;  // how the message starts
  };
  const Case cases[] = {
      {"changed before the signature", "\x1F\x8B\x08\x00", true, kChanged},
      {"changed before the reader's error", "SrNo,First Name\n1,a\"b\n", true, kChanged},
      {"changed before the header row", "SrNo;First Name\n", true, kChanged},
      {"changed before duplicates", "SrNo,First Name\n1,a\n1,b\n", true, kChanged},
      {"changed with no fault of its own", "SrNo,First Name\n1,a\n", true, kChanged},
      {"signature before a lone CR", "\xFF\xFESrNo\rFirst Name\r", false, "in.csv: UTF-16 text"},
      {"signature before the reader's error", "\x1F\x8B\"a\"b", false, "in.csv: gzip-compressed"},
      {"lone CR before the reader's error", "SrNo,First Name\r1,a\"b\r", false,
       "in.csv: its lines end in a lone carriage return (CR)"},
      {"separator before the reader's error", "SrNo;First Name\n1;a\"b\n", false,
       "in.csv: its fields are separated by semicolons"},
      {"the reader's error under the kind's header", "SrNo,First Name\n1,a\"b\n", false,
       "parse error on line 2, column 4: bare \" in non-quoted-field"},
      {"nothing at all", "", false, "in.csv has no header row"},
      {"empty lines only", "\n\n", false, "in.csv has no header row"},
      {"other kind's header before empty rows", "SrNo,Field of Study\n,\n", false,
       "in.csv: it looks like the student export"},
      {"a title line before the reader's error", "Faculty survey 2026\nSrNo,First Name\n1,a\n",
       false, "in.csv: its column titles are on line 2, not on the first line"},
      {"a platform's row before a repeated header",
       "SrNo,First Name,Email\n,Response,Open-Ended Response\nSrNo,First Name,Email\n", false,
       "in.csv: the row on line 2 says what each column holds"},
      {"a repeated header before empty rows and duplicates",
       "SrNo,First Name\n1,a\n,\nSrNo,First Name\n1,b\n", false,
       "in.csv: line 4 repeats the header row"},
      {"empty rows before text that is not UTF-8", "SrNo,First Name\n1,\xFF\n,\n1,b\n", false,
       "in.csv: the row on line 3 is empty in every column"},
      {"not UTF-8 before a duplicate", "SrNo,First Name\n1,\xFF\n1,b\n", false,
       "record on line 2, column \"First Name\": not UTF-8 (byte 0xFF)"},
      {"duplicate serial numbers", "SrNo,First Name\n1,a\n1,b\n", false,
       "duplicate serial number 1 in data rows 1 and 2"},
      {"a clean file", "SrNo,First Name\n1,a\n2,b\n", false, ""},
  };
  for (const Case& c : cases) {
    // Reads of one byte at a time too, so that no check depends on how the
    // bytes arrive.
    for (const size_t chunk : {size_t{1}, size_t{4096}}) {
      base::StringSource source(c.csv, chunk);
      const auto loaded = Load(source, c.changed);
      if (c.refusal.empty()) {
        // The streamed text is evaluated only when the expectation fails, so error() is not called
        // on a loaded value.
        EXPECT_TRUE(loaded) << c.name << ": " << loaded.error().message;
      } else {
        // Must stop the test here: the next line calls error(), which is valid only when the load
        // failed.
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error().message.substr(0, c.refusal.size()), c.refusal) << c.name;
      }
    }
  }
}

TEST(LoadWorkRecordsTest, ChecksTheFileOnceAfterItsLastRead) {
  // Read to its end, and given up at the reader's error.
  for (const std::string_view csv : {"SrNo,First Name\n1,a\n", "SrNo,First Name\n1,a\"b\n2,c\n"}) {
    testing::PatternSource source(csv, {0, 3, 1});
    CountedReads counted(source);
    // One entry per call of the check, holding the number of reads made by then.
    std::vector<int> reads_at_check;
    const auto loaded =
        LoadWorkRecords(counted, "in.csv", RespondentKind::kFaculty, [&]() -> base::Status {
          reads_at_check.push_back(counted.reads());
          return {};
        });
    // Equality with a single entry proves two things: the check ran exactly once, and no read
    // followed it. A check made after 3 reads with a fourth to come would give {3} against {4}.
    EXPECT_EQ(reads_at_check, std::vector<int>{counted.reads()}) << csv;
  }
}

TEST(LoadWorkRecordsTest, RecordsOutliveAMove) {
  base::StringSource source("SrNo,First Name\n7,a\n,b\n");
  auto loaded = Load(source, false);
  ASSERT_TRUE(loaded) << loaded.error().message;
  // The work records point into the CSV rows, which sit behind a unique_ptr: the move hands over
  // the pointer and leaves the rows at their address. Rows held by value could leave those
  // pointers dangling.
  const LoadedWorkRecords moved = std::move(*loaded);
  const WorkRecords& records = moved.work_records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records.id(0), 7);
  // The second data row has no serial number, so its id is its position among the data rows, 2,
  // and not one more than the 7 before it.
  EXPECT_EQ(records.id(1), 2);
  EXPECT_EQ(records.PositionalSerialCell(1), "");
}

}  // namespace
}  // namespace respondents

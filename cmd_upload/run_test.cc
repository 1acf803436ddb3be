#include "cmd_upload/run.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/testing/recording_reporter.h"
#include "mongo/testing/wire_peer.h"

namespace cmd_upload {
namespace {

using mongo::testing::WirePeer;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kDeadline{1500};

// A fresh folder of its own, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "run_test.XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // A faculty CSV file of two rows in the folder.
  std::string WriteCsv() const {
    const std::string path = (path_ / "faculty_needed.csv").string();
    std::ofstream(path) << "SrNo,First Name\n1,Ann\n2,Bob\n";
    return path;
  }

 private:
  std::filesystem::path path_;
};

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The server stops answering while the index is being created: the index
// fails at the deadline, and the run still completes.
TEST(RunTest, IndexInFlightAtTheDeadlineIsANotice) {
  WirePeer peer({"createIndexes"});
  const TempFolder folder;
  const Options options{.kind = "faculty", .csv_path = folder.WriteCsv(), .drop = true};
  base::RecordingReporter reporter;
  const auto start = Clock::now();
  EXPECT_EQ(cmd_upload::Run(options, peer.Uri().c_str(), kDeadline, reporter), 0);
  // The index waited for the deadline: it did not fail early.
  EXPECT_GE(SecondsBetween(start, Clock::now()), 1.45);
  EXPECT_EQ(reporter.progress,
            (std::vector<std::string>{"  inserted 1..2", "inserted 2 faculty docs", "done"}));
  EXPECT_EQ(reporter.notices, std::vector<std::string>{"index: context deadline exceeded"});
}

class StderrReporter final : public base::Reporter {
 public:
  void Progress(std::string_view line) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }
  void Notice(std::string_view message) override { Progress(message); }
};

// The server stops answering inserts: the batch in flight fails at the
// deadline and ends the run.
TEST(RunDeathTest, InsertInFlightAtTheDeadlineEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WirePeer peer({"insert"});
  const TempFolder folder;
  const Options options{.kind = "faculty", .csv_path = folder.WriteCsv(), .drop = true};
  StderrReporter reporter;
  EXPECT_EXIT(
      {
        const auto start = Clock::now();
        cmd_upload::Run(options, peer.Uri().c_str(), kDeadline, reporter);
        std::fprintf(stderr, "not reached after %.1f s\n", SecondsBetween(start, Clock::now()));
      },
      testing::ExitedWithCode(1), "insert batch 0-2: context deadline exceeded\n$");
}

}  // namespace
}  // namespace cmd_upload

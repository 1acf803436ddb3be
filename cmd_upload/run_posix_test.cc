#include "cmd_upload/run.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/reporter.h"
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

class StderrReporter final : public base::Reporter {
 public:
  void Progress(std::string_view line) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }
  void Notice(std::string_view message) override {
    std::fprintf(stderr, "%.*s after %.1f s\n", static_cast<int>(message.size()), message.data(),
                 SecondsBetween(start_, Clock::now()));
  }

 private:
  const Clock::time_point start_ = Clock::now();
};

// The server stops answering while the index is being created: the index
// fails at the deadline (not early), and the run still completes with
// status 0 (a session that saw a network error is not ended, so Run returns).
TEST(RunDeathTest, IndexInFlightAtTheDeadlineIsANotice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WirePeer peer({"createIndexes"});
  const TempFolder folder;
  const Options options{.kind = "faculty", .csv_path = folder.WriteCsv(), .drop = true};
  EXPECT_EXIT(
      {
        StderrReporter reporter;
        const int status = cmd_upload::Run(options, peer.Uri().c_str(), kDeadline, reporter);
        std::fprintf(stderr, "returned\n");
        std::exit(status);
      },
      testing::ExitedWithCode(0),
      "^  inserted 1..2\ninserted 2 faculty docs\nindex: context deadline exceeded after "
      "1\\.[5-9] s\ndone\n(returned\n)?$");
}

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

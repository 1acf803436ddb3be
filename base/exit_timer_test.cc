#include "base/exit_timer.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace base {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(ExitTimerDeathTest, EndsTheProcessWithItsStatusWhenItsTimeComes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const ExitTimer timer(Clock::now() + milliseconds(50), 7);
        // Work that never ends, as a disconnect from servers that drop
        // packets may not.
        std::this_thread::sleep_for(std::chrono::seconds(30));
      },
      testing::ExitedWithCode(7), "");
}

TEST(ExitTimerTest, DestroyedFirstItLeavesTheProcessAlone) {
  { const ExitTimer timer(Clock::now() + milliseconds(100), 7); }
  std::this_thread::sleep_for(milliseconds(200));
  SUCCEED();
}

}  // namespace
}  // namespace base

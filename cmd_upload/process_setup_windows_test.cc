/*
 * Calls the console control handler directly, without a real console event, to check what an
 * interruption logs and how the process ends.
 */
#include <gtest/gtest.h>

#include "cmd_upload/process_setup.h"
#include "platform/process.h"
#include "platform/win32.h"

namespace cmd_upload {
namespace {

TEST(InterruptedTest, AConsoleInterruptLogsItsLineAndEndsWithStatus1) {
  for (const DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT}) {
    // Needs a child process, since Interrupted does not return.
    EXPECT_EXIT(
        {
          platform::OnConsoleInterrupt(&Interrupted);
          platform::win32::ConsoleControlHandler(event);
        },
        ::testing::ExitedWithCode(1),
        "^\\d+/\\d+/\\d+ \\d+:\\d+:\\d+ interrupted .Ctrl-C, Ctrl-Break or the console closed.: "
        "the collection may be partly loaded\n$")
        << event;
  }
}

TEST(InterruptedTest, WithoutAHandlerTheEventGoesToTheNextOne) {
  // Clears the handler; returning FALSE is how Windows is told to try the next one.
  platform::OnConsoleInterrupt(nullptr);
  EXPECT_FALSE(platform::win32::ConsoleControlHandler(CTRL_C_EVENT));
}

}  // namespace
}  // namespace cmd_upload

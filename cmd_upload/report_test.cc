/*
 * Checks the exact text of a log line at a fixed time, for messages with and without a final line
 * break.
 */
#include "cmd_upload/report.h"

#include <gtest/gtest.h>

namespace cmd_upload {
namespace {

TEST(ReportTest, LogLineLayout) {
  std::tm time{};
  // tm_year counts from 1900 and tm_mon from 0; the single-digit fields show the zero padding.
  time.tm_year = 2026 - 1900;
  time.tm_mon = 0;
  time.tm_mday = 5;
  time.tm_hour = 7;
  time.tm_min = 3;
  time.tm_sec = 9;
  struct Case {
    const char* message;
    const char* line;
  };
  const Case cases[] = {
      {"drop (ignored): boom", "2026/01/05 07:03:09 drop (ignored): boom\n"},
      {"ends in a break\n", "2026/01/05 07:03:09 ends in a break\n"},
      {"", "2026/01/05 07:03:09 \n"},
      {"two\nlines", "2026/01/05 07:03:09 two\nlines\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogLine(time, c.message), c.line);
}

}  // namespace
}  // namespace cmd_upload

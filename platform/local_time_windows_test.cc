#include <stdlib.h>
#include <time.h>

#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/local_time.h"
#include "platform/process.h"
#include "platform/win32.h"

namespace platform {
namespace {

// Sets TZ for the C library (and its _tzset) while it lives.
class ScopedTz {
 public:
  explicit ScopedTz(const char* value) : saved_(EnvironmentVariable("TZ")) {
    _putenv_s("TZ", value);
    _tzset();
  }
  ~ScopedTz() {
    _putenv_s("TZ", saved_ ? saved_->c_str() : "");
    _tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(LocalTimeTest, FollowsWindowsTimeZoneWhateverTzSays) {
  // Git Bash's and Cygwin's zone names, which the C library cannot read,
  // and POSIX forms it reads as another zone than Windows'.
  for (const char* tz : {"Europe/Lisbon", "America/Sao_Paulo", "ABC+7", "XYZ-9:30"}) {
    const ScopedTz scoped(tz);
    // Windows' local time and the C library's clock in the same second.
    SYSTEMTIME windows;
    std::time_t now;
    do {
      now = std::time(nullptr);
      GetLocalTime(&windows);
    } while (std::time(nullptr) != now);
    const std::tm local = LocalTime(now);
    EXPECT_EQ(local.tm_year + 1900, windows.wYear) << tz;
    EXPECT_EQ(local.tm_mon + 1, windows.wMonth) << tz;
    EXPECT_EQ(local.tm_mday, windows.wDay) << tz;
    EXPECT_EQ(local.tm_hour, windows.wHour) << tz;
    EXPECT_EQ(local.tm_min, windows.wMinute) << tz;
    EXPECT_EQ(local.tm_wday, windows.wDayOfWeek) << tz;
  }
}

}  // namespace
}  // namespace platform

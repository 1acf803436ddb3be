#include "platform/local_time.h"

#include <cstdint>

#include "platform/win32.h"

namespace platform {

namespace {

// FILETIME counts 100 ns from 1601; this many of them lie before 1970.
constexpr int64_t kTicksBefore1970 = 116'444'736'000'000'000;
constexpr int64_t kTicksPerSecond = 10'000'000;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::tm LocalTime(std::time_t time) {
  // Not localtime_s, which follows TZ: Windows' time zone, with the daylight
  // saving rule in force at `time`.
  const uint64_t ticks =
      static_cast<uint64_t>(static_cast<int64_t>(time) * kTicksPerSecond + kTicksBefore1970);
  FILETIME utc_file_time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc, local;
  std::tm result{};
  if (!FileTimeToSystemTime(&utc_file_time, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return result;
  }
  static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  result.tm_year = local.wYear - 1900;
  result.tm_mon = local.wMonth - 1;
  result.tm_mday = local.wDay;
  result.tm_hour = local.wHour;
  result.tm_min = local.wMinute;
  result.tm_sec = local.wSecond;
  result.tm_wday = local.wDayOfWeek;
  result.tm_yday = kDaysBefore[result.tm_mon] + local.wDay - 1 +
                   (local.wMonth > 2 && IsLeapYear(local.wYear) ? 1 : 0);
  result.tm_isdst = -1;
  return result;
}

}  // namespace platform

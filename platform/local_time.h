// The local date and time of a moment, in the time zone the system sets:
// on POSIX systems the TZ variable of the environment, where it is set, or
// the system's zone; on Windows always Windows' own time zone, whatever TZ
// says (Git Bash, MSYS2 and Cygwin set it in a form the C library cannot
// read).
#pragma once

#include <ctime>

namespace platform {

std::tm LocalTime(std::time_t time);

}  // namespace platform

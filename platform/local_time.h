// The local date and time of a moment, in the time zone the system (or the
// TZ variable of the environment, where the system reads it) sets.
#pragma once

#include <ctime>

namespace platform {

std::tm LocalTime(std::time_t time);

}  // namespace platform

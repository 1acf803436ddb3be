// Deadline: one point in time after which database operations fail.
//
// Created once for a run; every operation checks it before it starts, every
// wait for a server ends by it, and the network waits of an operation end
// by it too (deadline_carrier.h).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace mongo {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // A length beyond what the clock can count from now is held to its end.
  explicit Deadline(Clock::duration length) : at_(Later(Clock::now(), length)) {}

  bool Passed() const { return Clock::now() >= at_; }

  Clock::time_point at() const { return at_; }

  // Whole milliseconds left, rounded up so that a wait of that length ends
  // at or after the deadline; 0 once it has passed.
  int32_t RemainingMs() const {
    const auto left = at_ - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int32_t>(std::min<int64_t>(ms, std::numeric_limits<int32_t>::max()));
  }

 private:
  static Clock::time_point Later(Clock::time_point now, Clock::duration length) {
    return length > Clock::time_point::max() - now ? Clock::time_point::max() : now + length;
  }

  Clock::time_point at_;
};

// The text of an operation that failed because the run deadline passed.
inline constexpr char kDeadlineExceededText[] = "context deadline exceeded";

}  // namespace mongo

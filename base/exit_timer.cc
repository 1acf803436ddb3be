/*
 * A waiting thread ends the process at the set time unless the destructor sets stopping_ first and
 * wakes it.
 */
#include "base/exit_timer.h"

#include "platform/process.h"

namespace base {

ExitTimer::ExitTimer(std::chrono::steady_clock::time_point at, int status) : status_(status) {
  thread_ = std::thread([this, at] {
    std::unique_lock lock(mutex_);
    // The predicate ignores spurious wake-ups and sees a stop that was set before the wait began.
    if (!stopped_.wait_until(lock, at, [this] { return stopping_; })) ExitNow();
  });
}

void ExitTimer::ExitNow() const { platform::ExitNow(status_); }

ExitTimer::~ExitTimer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  thread_.join();
}

}  // namespace base

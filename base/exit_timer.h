// ExitTimer: ends the process with a given exit status at a given time,
// unless it is destroyed first.
//
// For work that must not hold up the end of the process and whose outcome
// nobody needs to hear: the clean-up after a complete run, say, whose
// disconnect waits on the network. The process ends at once when the time
// comes (platform::ExitNow), whatever its threads are doing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace base {

class ExitTimer {
 public:
  ExitTimer(std::chrono::steady_clock::time_point at, int status);
  // Stops the timer; the process goes on.
  ~ExitTimer();

  // Ends the process now, with the timer's status.
  [[noreturn]] void ExitNow() const;

  ExitTimer(const ExitTimer&) = delete;
  ExitTimer& operator=(const ExitTimer&) = delete;

 private:
  const int status_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace base

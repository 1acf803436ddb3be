// DeadlineWatchdog: cuts the client's connections once a deadline passes.
//
// The driver bounds its network waits only by fixed timeouts, and a pooled
// client takes no hook on the connections it makes. The watchdog carries the
// deadline instead: a thread that sleeps until the deadline, and if an
// operation is under way then, shuts down (shutdown(2), both ways) every
// socket the process opened after the watchdog was made, again every few
// milliseconds until the operation ends. A read, write, poll or connect
// blocked on such a socket returns at once with an error, and a connection
// made meanwhile dies as soon as it is seen. Connections are left alone
// while no operation is under way, so that those of a client that is idle
// when its deadline passes stay usable for its disconnect. Sockets the
// process already held when the watchdog was made (inherited from its
// parent) and descriptors 0 to 2 are never touched.
//
// For the final disconnect, where a check of a server that drops packets
// must not hold up the end of the process, the watchdog can also cut the
// connections still being opened: at once those already being opened when
// it is told to (the client's own work has ended by then, so they are its
// background checks), and later ones once their first packet went
// unanswered (the system has sent it again, a second or more after the
// first).
//
// Linux only: the sockets are found in /proc/self/fd. Thread-safe.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace mongo {

class DeadlineWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  // Notes the sockets open now and starts the watchdog's thread, idle until
  // a deadline is set.
  DeadlineWatchdog();
  // Stops the thread; cuts nothing more.
  ~DeadlineWatchdog();

  DeadlineWatchdog(const DeadlineWatchdog&) = delete;
  DeadlineWatchdog& operator=(const DeadlineWatchdog&) = delete;

  // From `deadline` on, cuts every connection while an operation is under
  // way; replaces any earlier setting. With `cut_stalled_connects`, a
  // connection whose opening went unanswered is cut during an operation
  // before the deadline too.
  void CutAt(Clock::time_point deadline, bool cut_stalled_connects = false);

  // Marks an operation under way for as long as it lives; the deadline it
  // is held to is the one set before it starts. Must not outlive the
  // watchdog.
  class Operation {
   public:
    explicit Operation(DeadlineWatchdog& watchdog);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

   private:
    DeadlineWatchdog& watchdog_;
  };

 private:
  struct Setting {
    std::optional<Clock::time_point> deadline;
    bool cut_stalled_connects = false;
    bool cut_pending_connects = false;  // once, on the first look
  };

  void Watch();
  // Shuts down every socket that is not inherited.
  void CutAll() const;
  // Shuts down the sockets still being opened: all of them, or only those
  // whose opening went unanswered.
  void CutStalledConnects(bool all) const;

  std::set<ino_t> inherited_;  // socket inodes open when the watchdog was made

  std::mutex mutex_;
  std::condition_variable changed_;
  Setting setting_;
  int operations_ = 0;  // under way now
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace mongo

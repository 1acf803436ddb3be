#include "mongo/deadline_watchdog.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>

namespace mongo {

namespace {

// How often a passed deadline is enforced again: a connection opened after
// the last cut lives at most this long.
constexpr std::chrono::milliseconds kTick{10};
// How often stalled connections are looked for.
constexpr std::chrono::milliseconds kStalledTick{100};

// Calls visit(fd, inode) for every socket among the process's descriptors
// above 2.
void ForEachSocket(const std::function<void(int, ino_t)>& visit) {
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return;
  const int own = dirfd(directory);
  while (const dirent* entry = readdir(directory)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
    struct stat status;
    if (fstat(static_cast<int>(fd), &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
    visit(static_cast<int>(fd), status.st_ino);
  }
  closedir(directory);
}

// Whether `fd` is a connection still being opened; with `unanswered_only`,
// one whose opening packet got no answer and was sent again: the system
// does that a second or more after the first, far beyond a handshake's time
// on a working network.
bool Opening(int fd, bool unanswered_only) {
  tcp_info info{};
  socklen_t length = sizeof info;
  return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
         info.tcpi_state == TCP_SYN_SENT && (!unanswered_only || info.tcpi_retransmits > 0);
}

}  // namespace

DeadlineWatchdog::DeadlineWatchdog() {
  ForEachSocket([this](int, ino_t inode) { inherited_.insert(inode); });
  thread_ = std::thread([this] { Watch(); });
}

DeadlineWatchdog::~DeadlineWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void DeadlineWatchdog::CutAt(Clock::time_point deadline, bool cut_stalled_connects) {
  {
    std::lock_guard lock(mutex_);
    setting_ = Setting{deadline, cut_stalled_connects, cut_stalled_connects};
  }
  changed_.notify_all();
}

DeadlineWatchdog::Operation::Operation(DeadlineWatchdog& watchdog) : watchdog_(watchdog) {
  {
    std::lock_guard lock(watchdog_.mutex_);
    ++watchdog_.operations_;
  }
  watchdog_.changed_.notify_all();
}

DeadlineWatchdog::Operation::~Operation() {
  {
    std::lock_guard lock(watchdog_.mutex_);
    --watchdog_.operations_;
  }
  watchdog_.changed_.notify_all();
}

void DeadlineWatchdog::Watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const Setting setting = setting_;
    if (!setting.deadline || operations_ == 0) {
      changed_.wait(lock);
      continue;
    }
    const Clock::time_point now = Clock::now();
    if (now >= *setting.deadline) {
      lock.unlock();
      CutAll();
      lock.lock();
      changed_.wait_for(lock, kTick);
    } else if (setting.cut_stalled_connects) {
      setting_.cut_pending_connects = false;
      lock.unlock();
      CutStalledConnects(setting.cut_pending_connects);
      lock.lock();
      changed_.wait_until(lock, std::min(*setting.deadline, now + kStalledTick));
    } else {
      changed_.wait_until(lock, *setting.deadline);
    }
  }
}

void DeadlineWatchdog::CutAll() const {
  ForEachSocket([this](int fd, ino_t inode) {
    if (!inherited_.contains(inode)) shutdown(fd, SHUT_RDWR);
  });
}

void DeadlineWatchdog::CutStalledConnects(bool all) const {
  ForEachSocket([this, all](int fd, ino_t inode) {
    if (!inherited_.contains(inode) && Opening(fd, !all)) shutdown(fd, SHUT_RDWR);
  });
}

}  // namespace mongo

#include "mongo/deadline_carrier.h"

#include <algorithm>
#include <cstdint>
#include <limits>

// The driver takes a socket timeout per client from 1.27 on; the lines
// before need the connections cut, which only Linux builds can do.
#define CMD_UPLOAD_SOCKET_TIMEOUT_PER_CLIENT MONGOC_CHECK_VERSION(1, 27, 0)

#if !CMD_UPLOAD_SOCKET_TIMEOUT_PER_CLIENT
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/stream_connections.h"
#endif

namespace mongo {

#if CMD_UPLOAD_SOCKET_TIMEOUT_PER_CLIENT

class DeadlineCarrier::Cutter {
 public:
  void Count(int /*change*/) {}
};

std::unique_ptr<DeadlineCarrier::Cutter> DeadlineCarrier::MakeCutter(const Deadline& /*deadline*/) {
  return nullptr;
}

#else

// A thread that sleeps until the deadline, then cuts the connections while
// an operation is under way.
class DeadlineCarrier::Cutter {
 public:
  explicit Cutter(const Deadline& deadline)
      : deadline_(deadline), spared_(platform::OpenConnections()) {
    thread_ = std::thread([this] { Watch(); });
  }

  ~Cutter() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  Cutter(const Cutter&) = delete;
  Cutter& operator=(const Cutter&) = delete;

  // Adds `change` to the operations under way.
  void Count(int change) {
    {
      std::lock_guard lock(mutex_);
      operations_ += change;
    }
    changed_.notify_all();
  }

 private:
  // How often a passed deadline is enforced again: a connection opened
  // after the last cut lives at most this long.
  static constexpr std::chrono::milliseconds kTick{10};

  void Watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (operations_ == 0) {
        changed_.wait(lock);
      } else if (!deadline_.Passed()) {
        changed_.wait_until(lock, deadline_.at());
      } else {
        lock.unlock();
        platform::ShutDownConnections(spared_);
        lock.lock();
        changed_.wait_for(lock, kTick);
      }
    }
  }

  const Deadline& deadline_;
  const std::set<platform::ConnectionId> spared_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int operations_ = 0;  // under way now
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

std::unique_ptr<DeadlineCarrier::Cutter> DeadlineCarrier::MakeCutter(const Deadline& deadline) {
  return std::make_unique<Cutter>(deadline);
}

#endif

DeadlineCarrier::DeadlineCarrier(const Deadline& deadline)
    : deadline_(deadline), cutter_(MakeCutter(deadline_)) {}

DeadlineCarrier::~DeadlineCarrier() = default;

DeadlineCarrier::Operation::Operation(DeadlineCarrier& carrier) : carrier_(carrier) {
  ++carrier_.operations_;
  if (carrier_.cutter_) carrier_.cutter_->Count(1);
}

DeadlineCarrier::Operation::~Operation() {
  --carrier_.operations_;
  if (carrier_.cutter_) carrier_.cutter_->Count(-1);
}

void DeadlineCarrier::BeforeCall([[maybe_unused]] mongoc_client_t* client) const {
#if CMD_UPLOAD_SOCKET_TIMEOUT_PER_CLIENT
  // Rounded up, and one more: the driver waits for a reply in whole
  // milliseconds, dropping what is left of the last one, so that a wait of
  // exactly the time left could end up to a millisecond before the deadline
  // and fail as a plain socket timeout. With the one more it ends at the
  // deadline or after.
  const int64_t timeout_ms = int64_t{deadline_.RemainingMs()} + 1;
  mongoc_client_set_sockettimeoutms(client, static_cast<int32_t>(std::min<int64_t>(
                                                timeout_ms, std::numeric_limits<int32_t>::max())));
#endif
}

void DeadlineCarrier::BeforeCommand(mongoc_client_t* client) const {
  if (operations_ > 0) BeforeCall(client);
}

}  // namespace mongo

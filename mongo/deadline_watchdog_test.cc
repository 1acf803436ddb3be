#include "mongo/deadline_watchdog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mongo {
namespace {

using std::chrono::milliseconds;
using Clock = DeadlineWatchdog::Clock;

// Two connected sockets; closed when it goes.
struct SocketPair {
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    close(fds[0]);
    close(fds[1]);
  }
  // Whether fds[0] was shut down: a write to it fails at once.
  bool Cut() const { return send(fds[0], "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0; }
  int fds[2];
};

// A listener whose accept queue is full: a connection to it is never
// answered, as with a host that drops packets.
class FullListener {
 public:
  FullListener() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address_), sizeof address_), 0);
    EXPECT_EQ(listen(listener_, 0), 0);
    socklen_t length = sizeof address_;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &length);
    for (int i = 0; i < 8; ++i) fillers_.push_back(ConnectWithoutWaiting());
  }
  ~FullListener() {
    for (int fd : fillers_) close(fd);
    close(listener_);
  }
  int ConnectWithoutWaiting() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
    return fd;
  }

 private:
  int listener_;
  sockaddr_in address_{};
  std::vector<int> fillers_;
};

// Whether the connection attempt on `fd` ended (failed) within `wait`.
bool ConnectEnded(int fd, milliseconds wait) {
  pollfd polled{fd, POLLOUT, 0};
  return poll(&polled, 1, static_cast<int>(wait.count())) == 1;
}

TEST(DeadlineWatchdogTest, CutsOnlyAfterTheDeadlineWhileAnOperationIsUnderWay) {
  SocketPair inherited;
  DeadlineWatchdog watchdog;
  SocketPair idle, busy;
  watchdog.CutAt(Clock::now() + milliseconds(100));
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_FALSE(idle.Cut()) << "nothing is cut while no operation is under way";
  {
    DeadlineWatchdog::Operation operation(watchdog);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(busy.Cut());
    // A connection made during the operation dies as soon as it is seen.
    SocketPair late;
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(late.Cut());
  }
  EXPECT_FALSE(inherited.Cut()) << "sockets older than the watchdog are never touched";
  SocketPair after;
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(after.Cut()) << "nothing is cut once the operation has ended";
}

TEST(DeadlineWatchdogTest, AnOperationBeforeTheDeadlineIsLeftAlone) {
  DeadlineWatchdog watchdog;
  SocketPair connection;
  watchdog.CutAt(Clock::now() + std::chrono::hours(1));
  DeadlineWatchdog::Operation operation(watchdog);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(connection.Cut());
}

TEST(DeadlineWatchdogTest, StalledConnectsAreCutBeforeTheDeadline) {
  FullListener silent;
  DeadlineWatchdog watchdog;
  const int pending = silent.ConnectWithoutWaiting();
  SocketPair open;
  ASSERT_FALSE(ConnectEnded(pending, milliseconds(50)));
  DeadlineWatchdog::Operation operation(watchdog);
  watchdog.CutAt(Clock::now() + std::chrono::hours(1), /*cut_stalled_connects=*/true);
  // One already being opened is cut at once.
  EXPECT_TRUE(ConnectEnded(pending, milliseconds(500)));
  // A later one once its first packet goes unanswered (a second or more).
  const int later = silent.ConnectWithoutWaiting();
  EXPECT_FALSE(ConnectEnded(later, milliseconds(500)));
  EXPECT_TRUE(ConnectEnded(later, milliseconds(3000)));
  EXPECT_FALSE(open.Cut()) << "an open connection is left alone";
  close(pending);
  close(later);
}

}  // namespace
}  // namespace mongo

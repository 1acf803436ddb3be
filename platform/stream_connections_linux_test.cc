#include "platform/stream_connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

// A socket closed when it goes.
struct Socket {
  explicit Socket(int descriptor) : fd(descriptor) {}
  ~Socket() {
    if (fd >= 0) close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd;
};

sockaddr_in Loopback(uint16_t port = 0) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A TCP listener on 127.0.0.1 with an accept queue of `backlog`.
int Listen(int backlog, sockaddr_in& address) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  address = Loopback();
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(fd, backlog), 0);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return fd;
}

int Connect(const sockaddr_in& address, int type = SOCK_STREAM) {
  const int fd = socket(AF_INET, type | SOCK_NONBLOCK, 0);
  connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return fd;
}

// Whether a write to `fd` fails at once, as on a connection shut down.
bool Cut(int fd) { return send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0; }

TEST(StreamConnectionsTest, ShutsDownTheConnectionsOpenedSinceAndNothingElse) {
  sockaddr_in address;
  const Socket listener(Listen(16, address));
  const Socket before(Connect(address));
  const Socket before_accepted(accept(listener.fd, nullptr, nullptr));
  const std::set<ConnectionId> spared = OpenConnections();
  EXPECT_EQ(spared.size(), 2u);  // the listener is no connection

  const Socket after(Connect(address));
  const Socket after_accepted(accept(listener.fd, nullptr, nullptr));
  const Socket udp(Connect(address, SOCK_DGRAM));
  int local[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, local), 0);
  const Socket local_end(local[0]), local_other_end(local[1]);
  // A server's Unix-domain socket, as a local database listens on.
  sockaddr_un named{};
  named.sun_family = AF_UNIX;
  const std::string path = testing::TempDir() + "stream_connections_test.sock";
  ASSERT_LT(path.size(), sizeof named.sun_path);
  path.copy(named.sun_path, path.size());
  unlink(path.c_str());
  const Socket named_listener(socket(AF_UNIX, SOCK_STREAM, 0));
  ASSERT_EQ(bind(named_listener.fd, reinterpret_cast<sockaddr*>(&named), sizeof named), 0);
  ASSERT_EQ(listen(named_listener.fd, 4), 0);
  const Socket named_client(socket(AF_UNIX, SOCK_STREAM, 0));
  ASSERT_EQ(connect(named_client.fd, reinterpret_cast<sockaddr*>(&named), sizeof named), 0);
  // A connection whose opening is never answered: the accept queue of a
  // listener with no room is full.
  sockaddr_in full_address;
  const Socket full(Listen(0, full_address));
  std::vector<int> fillers;
  for (int i = 0; i < 8; ++i) fillers.push_back(Connect(full_address));
  const Socket opening(Connect(full_address));

  ShutDownConnections(spared);

  EXPECT_FALSE(Cut(before.fd));
  EXPECT_FALSE(Cut(before_accepted.fd));
  EXPECT_TRUE(Cut(after.fd));
  EXPECT_TRUE(Cut(after_accepted.fd));
  EXPECT_FALSE(Cut(udp.fd));
  EXPECT_FALSE(Cut(local_end.fd));
  EXPECT_TRUE(Cut(named_client.fd));
  unlink(path.c_str());
  // The opening one fails at once instead of waiting for an answer.
  pollfd wait{opening.fd, POLLOUT, 0};
  ASSERT_EQ(poll(&wait, 1, 1000), 1);
  int error = 0;
  socklen_t length = sizeof error;
  getsockopt(opening.fd, SOL_SOCKET, SO_ERROR, &error, &length);
  EXPECT_NE(error, 0);
  // Listeners still take connections.
  const Socket late(Connect(address));
  pollfd ready{listener.fd, POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 1000), 1);
  for (int fd : fillers) close(fd);
}

}  // namespace
}  // namespace platform

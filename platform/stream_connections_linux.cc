#include "platform/stream_connections.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <functional>

namespace platform {

namespace {

constexpr uint16_t kNameServerPort = 53;

int SocketOption(int fd, int option) {
  int value = -1;
  socklen_t length = sizeof value;
  return getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 ? value : -1;
}

// Whether `fd` is a Unix-domain stream connection to a named socket. An
// unnamed pair (socketpair) is the process talking to itself.
bool IsNamedLocalConnection(int fd) {
  sockaddr_un peer{};
  socklen_t length = sizeof peer;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
         length > offsetof(sockaddr_un, sun_path);
}

// Whether `fd` is a TCP connection to anything but a name server, or a
// Unix-domain one to a named socket.
bool IsConnection(int fd) {
  const int domain = SocketOption(fd, SO_DOMAIN);
  if (SocketOption(fd, SO_TYPE) != SOCK_STREAM || SocketOption(fd, SO_ACCEPTCONN) != 0) {
    return false;
  }
  if (domain == AF_UNIX) return IsNamedLocalConnection(fd);
  if ((domain != AF_INET && domain != AF_INET6) || SocketOption(fd, SO_PROTOCOL) != IPPROTO_TCP) {
    return false;
  }
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  // A connection still being opened shows no peer yet. (The resolver turns
  // to TCP only after a name server has answered over UDP, so such a
  // connection is not the resolver's.)
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return true;
  const uint16_t port = peer.ss_family == AF_INET
                            ? reinterpret_cast<const sockaddr_in&>(peer).sin_port
                            : reinterpret_cast<const sockaddr_in6&>(peer).sin6_port;
  return ntohs(port) != kNameServerPort;
}

// Calls visit(fd, id) for every connection of the process, on a
// duplicate of its descriptor that is closed afterwards.
void ForEachConnection(const std::function<void(int, ConnectionId)>& visit) {
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return;
  const int own = dirfd(directory);
  while (const dirent* entry = readdir(directory)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || number <= 2 || number == own) continue;
    const int held = fcntl(static_cast<int>(number), F_DUPFD_CLOEXEC, 3);
    if (held < 0) continue;  // closed meanwhile
    struct stat status {};
    if (fstat(held, &status) == 0 && S_ISSOCK(status.st_mode) && IsConnection(held)) {
      visit(held, static_cast<ConnectionId>(status.st_ino));
    }
    close(held);
  }
  closedir(directory);
}

}  // namespace

std::set<ConnectionId> OpenConnections() {
  std::set<ConnectionId> open;
  ForEachConnection([&open](int, ConnectionId id) { open.insert(id); });
  return open;
}

void ShutDownConnections(const std::set<ConnectionId>& spared) {
  ForEachConnection([&spared](int fd, ConnectionId id) {
    if (!spared.contains(id)) shutdown(fd, SHUT_RDWR);
  });
}

}  // namespace platform

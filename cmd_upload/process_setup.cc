#include "cmd_upload/process_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "mongo/driver_setup.h"

namespace cmd_upload {

namespace {

constexpr char kNullDevice[] = "/dev/null";

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

base::Status PrepareProcess() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (IsOpen(fd)) continue;
    // Every lower descriptor is open by now, and open() hands out the lowest
    // free number: this one.
    int opened;
    do {
      opened = ::open(kNullDevice, O_RDWR);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) {
      return base::Fail(std::string("open ") + kNullDevice + ": " + std::strerror(errno));
    }
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  mongo::StartDriver();
  return {};
}

}  // namespace cmd_upload

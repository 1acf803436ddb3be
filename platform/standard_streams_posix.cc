/*
 * Puts the null device on closed descriptors among 0 to 2, ignores SIGPIPE and writes text with
 * plain write() calls. The functions share only process-wide state. With SIGPIPE ignored, a write
 * to a broken pipe returns EPIPE and WriteAll just stops.
 */
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace platform {

namespace {

// Only EBADF means closed; after any other failure the descriptor counts as open and is left
// alone.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

const char* NullDevice() { return "/dev/null"; }

std::expected<void, std::string> OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (IsOpen(fd)) continue;
    // Every lower descriptor is open by now, and open() hands out the lowest
    // free number: this one.
    int opened;
    do {
      opened = ::open(NullDevice(), O_RDWR);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return std::unexpected(std::strerror(errno));
  }
  return {};
}

void IgnoreBrokenPipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

void WriteAll(StandardStream stream, std::string_view text) {
  const int fd = stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // write() may take only part: if 4 of 10 bytes went out, the next pass sends the other 6.
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace platform

#include "cmd_upload/process_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

namespace cmd_upload {
namespace {

bool IsNullDevice(int fd) {
  struct stat null_device, status;
  return ::stat("/dev/null", &null_device) == 0 && ::fstat(fd, &status) == 0 &&
         S_ISCHR(status.st_mode) && status.st_rdev == null_device.st_rdev;
}

bool IgnoresBrokenPipes() {
  struct sigaction current {};
  return ::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// In a child process: closes `closed`, keeps a file open on every other
// standard descriptor, prepares the process, and exits 0 when exactly the
// closed ones now hold /dev/null, the others are untouched, and SIGPIPE is
// ignored.
[[noreturn]] void CheckPrepareProcess(std::initializer_list<int> closed) {
  for (int fd = 0; fd <= 2; ++fd) ::close(fd);
  // Descriptors 0-2 are all closed: each opened file takes the lowest.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::open("/proc/self/exe", O_RDONLY) != fd) std::_Exit(10);
  }
  for (int fd : closed) ::close(fd);
  struct stat before[3];
  for (int fd = 0; fd <= 2; ++fd) ::fstat(fd, &before[fd]);

  if (!PrepareProcess()) std::_Exit(11);

  for (int fd = 0; fd <= 2; ++fd) {
    bool was_closed = false;
    for (int c : closed) was_closed = was_closed || c == fd;
    if (was_closed && !IsNullDevice(fd)) std::_Exit(20 + fd);
    struct stat after;
    if (!was_closed && (::fstat(fd, &after) != 0 || after.st_ino != before[fd].st_ino)) {
      std::_Exit(30 + fd);
    }
  }
  // The next file opened takes a number above the standard ones.
  if (::open("/proc/self/exe", O_RDONLY) <= 2) std::_Exit(40);
  if (!IgnoresBrokenPipes()) std::_Exit(41);
  std::_Exit(0);
}

TEST(PrepareProcessDeathTest, OpensClosedStandardDescriptorsOnDevNull) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::initializer_list<int> cases[] = {{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const auto& closed : cases) {
    std::string name;
    for (int fd : closed) name += std::to_string(fd) + " ";
    EXPECT_EXIT(CheckPrepareProcess(closed), testing::ExitedWithCode(0), "") << "closed: " << name;
  }
}

}  // namespace
}  // namespace cmd_upload

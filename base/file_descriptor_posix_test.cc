#include "base/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>

namespace base {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Both ends of a new pipe, each owned by a FileDescriptor.
std::pair<FileDescriptor, FileDescriptor> Pipe() {
  int fds[2];
  if (::pipe(fds) != 0) ADD_FAILURE() << "pipe failed";
  return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

TEST(FileDescriptorTest, ClosesWhenItGoes) {
  int fd;
  {
    auto [read_end, write_end] = Pipe();
    fd = read_end.get();
    ASSERT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));
}

TEST(FileDescriptorTest, MoveHandsOverOwnership) {
  auto [read_end, write_end] = Pipe();
  const int fd = read_end.get();
  FileDescriptor moved(std::move(read_end));
  EXPECT_EQ(moved.get(), fd);
  EXPECT_FALSE(read_end.valid());  // NOLINT(bugprone-use-after-move): moved-from holds none

  // Assigning over a held descriptor closes it.
  const int write_fd = write_end.get();
  write_end = std::move(moved);
  EXPECT_FALSE(IsOpen(write_fd));
  EXPECT_EQ(write_end.get(), fd);
  EXPECT_TRUE(IsOpen(fd));
}

TEST(FileDescriptorTest, ReleaseAndReset) {
  auto [read_end, write_end] = Pipe();
  const int fd = read_end.release();
  EXPECT_EQ(read_end.get(), -1);
  EXPECT_TRUE(IsOpen(fd));
  read_end.reset(fd);  // takes it back
  const int write_fd = write_end.get();
  write_end.reset();
  EXPECT_FALSE(write_end.valid());
  EXPECT_FALSE(IsOpen(write_fd));
  EXPECT_TRUE(IsOpen(fd));
}

}  // namespace
}  // namespace base

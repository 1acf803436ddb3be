/*
 * Checks VersionOf on real files in a temporary folder. The fixture writes a small file and keeps
 * it open; tests then change it through its path and read the version through the descriptor.
 * Modification times are set by hand, so a test decides whether the size or the time differs and
 * does not depend on the clock.
 */
#include "base/file_version.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

class FileVersionTest : public ::testing::Test {
 protected:
  FileVersionTest() {
    // mkdtemp writes the folder's final name over the X characters, so it needs a string it can
    // modify.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "file_version_test.XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    path_ = (folder_ / "data.csv").string();
    std::ofstream(path_) << "SrNo,First Name\n1,Ann\n";
    file_ = FileDescriptor(::open(path_.c_str(), O_RDONLY));
  }
  // Members are destroyed after this body, so file_ is still open here; POSIX allows an open file
  // to be removed.
  ~FileVersionTest() override { std::filesystem::remove_all(folder_); }

  // Sets the file's modification time to `seconds` after the epoch.
  void Touch(time_t seconds, long nanoseconds = 0) const {
    // The first entry is the access time and the second the modification time; only the second
    // belongs to the version.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  }

  std::filesystem::path folder_;
  std::string path_;
  FileDescriptor file_;
};

TEST_F(FileVersionTest, SizeAndModificationTimeOfARegularFile) {
  Touch(1'700'000'000, 123'456'789);
  // The size is 16 bytes for the header line plus 6 for the row, newlines included: 22.
  EXPECT_EQ(VersionOf(file_), (FileVersion{22, 1'700'000'000, 123'456'789}));
}

TEST_F(FileVersionTest, ChangesWithTheContent) {
  Touch(1'700'000'000);
  const auto before = VersionOf(file_);
  ASSERT_TRUE(before);
  EXPECT_EQ(VersionOf(file_), before) << "unchanged";

  // One nanosecond must be enough to tell; a version kept in whole seconds would miss it.
  Touch(1'700'000'000, 1);  // rewritten in place, same size
  EXPECT_NE(VersionOf(file_), before) << "modified";

  Touch(1'700'000'000);
  std::ofstream(path_, std::ios::app) << "2,Bob\n";
  Touch(1'700'000'000);  // the time put back: the size still tells
  EXPECT_NE(VersionOf(file_), before) << "appended";
}

TEST_F(FileVersionTest, RenamingAnotherFileOverTheNameKeepsTheOpenOne) {
  const auto before = VersionOf(file_);
  const std::string other = (folder_ / "new.csv").string();
  std::ofstream(other) << "SrNo\n";
  std::filesystem::rename(other, path_);
  EXPECT_EQ(VersionOf(file_), before);
}

TEST(FileVersionOfOtherFiles, NoneForWhatIsNotARegularFile) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // Owning both ends at once closes them however the test ends.
  const FileDescriptor read_end(pipe_ends[0]), write_end(pipe_ends[1]);
  EXPECT_EQ(VersionOf(read_end), std::nullopt) << "pipe";
  EXPECT_EQ(VersionOf(FileDescriptor(::open("/dev/null", O_RDONLY))), std::nullopt) << "device";
  EXPECT_EQ(VersionOf(FileDescriptor(::open("/tmp", O_RDONLY))), std::nullopt) << "folder";
  EXPECT_EQ(VersionOf(FileDescriptor()), std::nullopt) << "no descriptor";
}

}  // namespace
}  // namespace base

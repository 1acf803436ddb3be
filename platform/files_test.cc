#include "platform/files.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "platform/process.h"
#ifdef _WIN32
#include "platform/win32.h"
#endif

namespace platform {
namespace {

// A fresh folder for each test, removed with everything in it at the end.
// Paths are handed to the calls under test as UTF-8, as the command line
// gives them.
class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    static int made = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("files_test." + std::to_string(ProcessId()) + "." + std::to_string(++made));
    std::filesystem::create_directories(folder_);
  }
  ~FilesTest() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path PathOf(std::string_view name) const {
    return folder_ / std::filesystem::path(std::u8string(name.begin(), name.end()));
  }

  static std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  }

  // Writes `bytes` to the file `name` in the folder; returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
    return Utf8(PathOf(name));
  }

  // Reads the file at `path` whole, `piece` bytes at a time.
  static std::string ReadWhole(const std::string& path, size_t piece) {
    const auto fd = OpenForReading(path);
    if (!fd) {
      ADD_FAILURE() << path << ": " << fd.error();
      return {};
    }
    std::string content;
    std::string buffer(piece, '\0');
    while (true) {
      const auto n = ReadSome(*fd, buffer);
      if (!n) {
        ADD_FAILURE() << n.error();
        break;
      }
      if (*n == 0) break;
      content.append(buffer, 0, *n);
    }
    CloseFile(*fd);
    return content;
  }

  std::filesystem::path folder_;
};

TEST_F(FilesTest, ReadsEveryByteAsItIsStored) {
  // CR LF, a lone CR and LF, and byte 0x1A, which Windows' text mode reads
  // as the end of a file: alone, mid-line, and last.
  const std::string bytes(
      "SrNo,Name\r\n1,A\x1a\x1a"
      "B\r\n\x1a\r2,\"x\ny\"\r\n\0tail\x1a",
      35);
  const std::string path = Write("bytes.csv", bytes);
  for (const size_t piece : {1, 3, 4096}) EXPECT_EQ(ReadWhole(path, piece), bytes) << piece;
}

TEST_F(FilesTest, OpensANameInAnyScript) {
  const std::string path = Write(
      "donn\xC3\xA9"
      "es_\xE0\xA4\xAE\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xA0\xE0\xA5\x80"
      "_\xCE\xA9.csv",
      "SrNo\n1\n");
  EXPECT_EQ(ReadWhole(path, 64), "SrNo\n1\n");
}

TEST_F(FilesTest, FailuresGiveTheSystemsReason) {
  std::filesystem::create_directory(PathOf("folder"));
  const std::string missing = Utf8(PathOf("missing.csv"));
  const std::string in_missing_folder = Utf8(PathOf("nope") / "x.csv");
#ifdef _WIN32
  // Windows' own words (win32_windows_test.cc compares them with
  // FormatMessageW's).
  const std::string missing_reason = win32::SystemMessage(ERROR_FILE_NOT_FOUND);
  const std::string in_missing_folder_reason = win32::SystemMessage(ERROR_PATH_NOT_FOUND);
#else
  const std::string missing_reason = "No such file or directory";
  const std::string in_missing_folder_reason = "No such file or directory";
#endif
  for (const auto& [path, reason] : {std::pair{missing, missing_reason},
                                     std::pair{in_missing_folder, in_missing_folder_reason}}) {
    const auto fd = OpenForReading(path);
    ASSERT_FALSE(fd) << path;
    EXPECT_EQ(fd.error(), reason) << path;
  }
  // A folder opens, and then fails to read.
  const auto folder = OpenForReading(Utf8(PathOf("folder")));
  ASSERT_TRUE(folder) << folder.error();
  char buffer[16];
  const auto n = ReadSome(*folder, buffer);
  ASSERT_FALSE(n);
#ifdef _WIN32
  // Whatever reading a folder gives, in Windows' words.
  const HANDLE handle = CreateFileW(win32::Utf16(Utf8(PathOf("folder"))).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  DWORD read = 0;
  ASSERT_FALSE(::ReadFile(handle, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(n.error(), win32::SystemMessage(GetLastError()));
  CloseHandle(handle);
#else
  EXPECT_EQ(n.error(), "Is a directory");
#endif
  CloseFile(*folder);
}

TEST_F(FilesTest, TheVersionChangesWithTheContent) {
  const std::string path = Write("data.csv", "SrNo\n1\n");
  const auto fd = OpenForReading(path);
  ASSERT_TRUE(fd) << fd.error();
  const auto before = VersionOf(*fd);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size, 7);
  EXPECT_EQ(VersionOf(*fd), before) << "unchanged";

  // Rewritten in place, same size: only the time tells.
  const auto written = std::filesystem::last_write_time(PathOf("data.csv"));
  std::filesystem::last_write_time(PathOf("data.csv"), written + std::chrono::milliseconds(10));
  const auto touched = VersionOf(*fd);
  EXPECT_NE(touched, before) << "modified";
  // Appended, the time put back: the size tells.
  std::ofstream(PathOf("data.csv"), std::ios::binary | std::ios::app) << "2\n";
  std::filesystem::last_write_time(PathOf("data.csv"), written + std::chrono::milliseconds(10));
  EXPECT_NE(VersionOf(*fd), touched) << "appended";
  CloseFile(*fd);
}

TEST_F(FilesTest, NoVersionForWhatIsNotARegularFile) {
  std::filesystem::create_directory(PathOf("folder"));
  const auto folder = OpenForReading(Utf8(PathOf("folder")));
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(VersionOf(*folder), std::nullopt) << "folder";
  CloseFile(*folder);
  EXPECT_EQ(VersionOf(-1), std::nullopt) << "no file";
}

}  // namespace
}  // namespace platform

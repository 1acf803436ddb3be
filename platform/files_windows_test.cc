// Windows' rules for files opened here: sharing, the system's own messages,
// paths past 260 characters.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/win32.h"

namespace platform {
namespace {

class FilesWindowsTest : public ::testing::Test {
 protected:
  FilesWindowsTest() {
    static int made = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("files_windows_test." + std::to_string(ProcessId()) + "." + std::to_string(++made));
    // One a run cut short left (Wine gives out the same process ids again).
    RemoveTree(L"\\\\?\\" + folder_.wstring());
    std::filesystem::create_directories(folder_);
  }
  ~FilesWindowsTest() override { RemoveTree(L"\\\\?\\" + folder_.wstring()); }

  // Removes the folder `path` (in the extended form, of any length) with
  // everything in it.
  static void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(path + L"\\" + name);
        } else {
          DeleteFileW((path + L"\\" + name).c_str());
        }
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
  }

  static std::string Utf8(const std::filesystem::path& path) { return win32::Utf8(path.wstring()); }

  // Writes `bytes` to `path` (any length); returns it as UTF-8.
  static std::string Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream((L"\\\\?\\" + path.wstring()).c_str(), std::ios::binary) << bytes;
    return Utf8(path);
  }

  static std::string ReadWhole(const std::string& path) {
    const auto fd = OpenForReading(path);
    if (!fd) {
      ADD_FAILURE() << path << ": " << fd.error();
      return {};
    }
    std::string content;
    char buffer[64];
    while (true) {
      const auto n = ReadSome(*fd, buffer);
      if (!n) {
        ADD_FAILURE() << n.error();
        break;
      }
      if (*n == 0) break;
      content.append(buffer, *n);
    }
    CloseFile(*fd);
    return content;
  }

  std::filesystem::path folder_;
};

TEST_F(FilesWindowsTest, OthersMayReadAndWriteButNotDeleteOrRename) {
  const std::filesystem::path path = folder_ / "faculty_needed.csv";
  Write(path, "SrNo\n1\n");
  const auto fd = OpenForReading(Utf8(path));
  ASSERT_TRUE(fd) << fd.error();

  const std::wstring wide = path.wstring();
  EXPECT_FALSE(DeleteFileW(wide.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileExW(wide.c_str(), (wide + L".old").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(std::filesystem::exists(path));

  // Another reader, and a writer, as a spreadsheet saving in place is.
  const HANDLE reader = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
  char buffer[16];
  DWORD read = 0;
  EXPECT_TRUE(::ReadFile(reader, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "SrNo\n1\n");
  CloseHandle(reader);
  const HANDLE writer = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(writer);

  CloseFile(*fd);
  EXPECT_TRUE(DeleteFileW(wide.c_str())) << GetLastError();
}

TEST_F(FilesWindowsTest, AFileHeldWithoutSharingGivesWindowsOwnWords) {
  const std::filesystem::path path = folder_ / "faculty_needed.csv";
  Write(path, "SrNo\n1\n");
  // As the exporting program holds it while it writes.
  const HANDLE held =
      CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
  const auto fd = OpenForReading(Utf8(path));
  ASSERT_FALSE(fd);
  EXPECT_EQ(fd.error(), win32::SystemMessage(ERROR_SHARING_VIOLATION));
  CloseHandle(held);
}

TEST_F(FilesWindowsTest, PathsPast260CharactersOpen) {
  // Each folder's name 60 characters long, one of them not ASCII; the whole
  // path past 300.
  std::filesystem::path deep = folder_;
  for (const wchar_t* name : {L"a", L"\u00e9", L"c", L"d", L"e"}) {
    deep /= std::wstring(59, L'x') + name;
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep.wstring()).c_str(), nullptr)) << GetLastError();
  }
  const std::filesystem::path file = deep / L"d\u00e9part.csv";
  const std::string absolute = Write(file, "SrNo\n7\n");
  ASSERT_GT(file.wstring().size(), 300u);
  EXPECT_EQ(ReadWhole(absolute), "SrNo\n7\n");
  // With "/" between the names, as Git Bash users type them.
  std::string slashes = absolute;
  for (char& c : slashes) c = c == '\\' ? '/' : c;
  EXPECT_EQ(ReadWhole(slashes), "SrNo\n7\n");

  // Relative to a working folder below 257 characters (Wine starts a
  // program elsewhere past that), past 260 in all.
  std::filesystem::path working = folder_;
  std::filesystem::path relative;
  for (const auto& part : file.lexically_relative(folder_)) {
    if (relative.empty() && working.wstring().size() + part.wstring().size() < 200) {
      working /= part;
    } else {
      relative /= part;
    }
  }
  wchar_t saved[MAX_PATH * 4];
  ASSERT_GT(GetCurrentDirectoryW(static_cast<DWORD>(std::size(saved)), saved), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(working.wstring().c_str())) << GetLastError();
  const std::string content = ReadWhole(Utf8(relative));
  const auto missing = OpenForReading(Utf8(relative / ".." / "missing.csv"));
  SetCurrentDirectoryW(saved);
  EXPECT_EQ(content, "SrNo\n7\n");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), win32::SystemMessage(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace platform

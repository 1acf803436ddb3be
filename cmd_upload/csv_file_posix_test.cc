/*
 * Checks, on real files, that the size hint and the change check of a CsvFile follow what happens
 * on disk between opening it and reading its end. The fixture gives each test a fresh folder
 * holding one small CSV file, and ReadToEnd drains a CsvFile in small pieces, so a test can open
 * the file, read, disturb it and only then ask CheckUnchanged. Paths that are not regular files
 * and a path that does not exist are covered as well.
 */
#include "cmd_upload/csv_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace cmd_upload {
namespace {

class CsvFileTest : public ::testing::Test {
 protected:
  CsvFileTest() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "csv_file_test.XXXXXX").string();
    // mkdtemp writes the folder's final name over the X's in place, so it needs a writable string
    // that ends in the six of them.
    folder_ = mkdtemp(pattern.data());
    path_ = (folder_ / "faculty_needed.csv").string();
    std::ofstream(path_) << "SrNo,First Name\n1,Ann\n2,Bob\n";
  }
  ~CsvFileTest() override { std::filesystem::remove_all(folder_); }

  // Reads `file` to its end; returns the bytes read.
  static std::string ReadToEnd(CsvFile& file) {
    std::string text;
    // Smaller than the 28-byte file, so that reading it takes at least four calls.
    std::array<char, 8> buffer;
    while (true) {
      const auto result = file.Read(buffer);
      if (!result) {
        ADD_FAILURE() << result.error().message;
        return text;
      }
      // Appended before `end` is looked at, so that bytes delivered together with the end are
      // kept.
      text.append(buffer.data(), result->size);
      if (result->end) return text;
    }
  }

  std::filesystem::path folder_;
  std::string path_;
};

TEST_F(CsvFileTest, AFileLeftAloneIsUnchanged) {
  auto file = CsvFile::Open(path_);
  ASSERT_TRUE(file) << file.error().message;
  // The header line has 16 bytes and each of the two rows 6, line breaks included: 16 + 6 + 6 =
  // 28.
  EXPECT_EQ(file->SizeHint(), 28u);
  EXPECT_EQ(ReadToEnd(*file), "SrNo,First Name\n1,Ann\n2,Bob\n");
  EXPECT_TRUE(file->CheckUnchanged());
}

TEST_F(CsvFileTest, AFileWrittenWhileItIsReadHasChanged) {
  const struct {
    const char* name;
    void (*change)(const std::string& path);
  } cases[] = {
      {"appended", [](const std::string& path) { std::ofstream(path, std::ios::app) << "3,Cy"; }},
      {"rewritten in place, same size",
       [](const std::string& path) {
         // Leaves the access time alone and moves the modification time to 1,000,000,000 s after
         // the epoch. Size and contents stay, so comparing sizes alone would miss this change.
         const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       }},
  };
  for (const auto& c : cases) {
    // The cases share one file: the second opens it with the 4 bytes the first appended, 32 in
    // all.
    auto file = CsvFile::Open(path_);
    ASSERT_TRUE(file) << file.error().message;
    // Takes at most 10 bytes, so the change falls in the middle of reading.
    std::array<char, 10> first;
    ASSERT_TRUE(file->Read(first));
    c.change(path_);
    ReadToEnd(*file);
    const base::Status unchanged = file->CheckUnchanged();
    ASSERT_FALSE(unchanged) << c.name;
    EXPECT_EQ(unchanged.error().message,
              path_ + " changed while it was read; run again once it is complete")
        << c.name;
  }
}

TEST_F(CsvFileTest, WhatIsNotARegularFileHasNoVersionAndPasses) {
  const std::string fifo = (folder_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With a writer there already, opening the FIFO to read does not wait.
  const base::FileDescriptor writer(::open(fifo.c_str(), O_RDWR));
  ASSERT_TRUE(writer.valid());
  for (const std::string& path : {std::string("/dev/null"), fifo}) {
    auto file = CsvFile::Open(path);
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(file->SizeHint(), std::nullopt) << path;
    EXPECT_TRUE(file->CheckUnchanged()) << path;
  }
}

TEST_F(CsvFileTest, OpenErrorsNameThePathAsGiven) {
  const auto file = CsvFile::Open(path_ + ".missing");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message, "open " + path_ + ".missing: No such file or directory");
}

}  // namespace
}  // namespace cmd_upload

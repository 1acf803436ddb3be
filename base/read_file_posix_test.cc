/*
 * Reads real files in a temporary folder that the fixture fills before a test body runs and
 * deletes afterwards. One test puts good and failing paths through ReadFile and compares the
 * content or the exact error text. The other calls ReadSome until it returns 0 and compares the
 * joined pieces with what was written.
 */
#include "base/read_file.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace base {
namespace {

// A fresh folder holding an empty file, a file larger than one read of
// ReadFile, and a folder; removed with everything in it at the end.
class ReadFileTest : public ::testing::Test {
 protected:
  ReadFileTest() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "read_file_test.XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs a writable string.
    folder_ = mkdtemp(pattern.data());
    // Each temporary stream closes at the end of its statement, so its bytes are written out
    // before a test reads the file.
    std::ofstream(Path("empty"));
    std::ofstream(Path("large"), std::ios::binary) << large_;
    std::filesystem::create_directory(Path("folder"));
  }
  ~ReadFileTest() override { std::filesystem::remove_all(folder_); }

  std::string Path(std::string_view name) const { return (folder_ / name).string(); }

  const std::string large_ = MakeLarge();

 private:
  static std::string MakeLarge() {
    std::string text;
    // The running number makes the lines differ, so a lost, repeated or swapped piece changes the
    // text.
    for (int i = 0; text.size() < 200000; ++i) text += std::to_string(i) + ",\xC3\xA9\r\n";
    return text;
  }

  std::filesystem::path folder_;
};

TEST_F(ReadFileTest, ReadFile) {
  const struct {
    std::string name;
    std::string content;
    std::string error;  // empty when the read succeeds
  } cases[] = {
      {"empty", "", ""},
      {"large", large_, ""},
      {"missing", "", "open " + Path("missing") + ": No such file or directory"},
      {"folder", "", "read " + Path("folder") + ": Is a directory"},
  };
  for (const auto& c : cases) {
    const auto content = ReadFile(Path(c.name));
    if (c.error.empty()) {
      ASSERT_TRUE(content) << c.name << ": " << content.error().message;
      EXPECT_EQ(*content, c.content) << c.name;
    } else {
      ASSERT_FALSE(content) << c.name;
      EXPECT_EQ(content.error().message, c.error);
    }
  }
}

TEST_F(ReadFileTest, ReadSomeReadsToTheEnd) {
  const std::string path = Path("large");
  const auto file = OpenForReading(path);
  ASSERT_TRUE(file) << file.error().message;
  std::string content;
  char buffer[1000];
  while (true) {
    const auto n = ReadSome(*file, path, buffer);
    ASSERT_TRUE(n) << n.error().message;
    if (*n == 0) break;
    // A read may return fewer bytes than the buffer holds; only the first *n belong to it.
    content.append(buffer, *n);
  }
  EXPECT_EQ(content, large_);
}

}  // namespace
}  // namespace base

#include "respondents/file_signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_source.h"
#include "respondents/csv_reader.h"
#include "respondents/header_line_ends.h"
#include "respondents/testing/test_sources.h"

namespace respondents {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kUtf16 = "in.csv: UTF-16 text; save it as CSV UTF-8 and run again";
constexpr std::string_view kUtf32 = "in.csv: UTF-32 text; save it as CSV UTF-8 and run again";
constexpr std::string_view kGzip =
    "in.csv: gzip-compressed, not CSV text; decompress it and run again on the CSV file";
constexpr std::string_view kZip =
    "in.csv: a zip archive, not CSV text; it looks like a workbook (.xlsx, .ods, .numbers): open "
    "it in its spreadsheet program, save it as CSV UTF-8 and run again";
constexpr std::string_view kCompoundFile =
    "in.csv: a compound document, as an Excel 97-2003 workbook (.xls) is, not CSV text; open it "
    "in its spreadsheet program, save it as CSV UTF-8 and run again";

struct Case {
  std::string_view name;
  std::string_view input;
  std::string_view refusal;  // empty: handed on unchanged
};

const Case kCases[] = {
    // What "Unicode Text" and "UTF-16" exports begin with: the mark, then
    // the header row, tab-separated, CR LF line ends.
    {"utf-16 le", "\xFF\xFES\0r\0N\0o\0\t\0N\0\r\0\n\0"sv, kUtf16},
    {"utf-16 be", "\xFE\xFF\0S\0r\0N\0o\0\r\0\n"sv, kUtf16},
    {"utf-16 le mark alone", "\xFF\xFE"sv, kUtf16},
    {"utf-32 le", "\xFF\xFE\0\0S\0\0\0"sv, kUtf32},
    {"utf-32 be", "\0\0\xFE\xFF\0\0\0S"sv, kUtf32},
    {"gzip", "\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03"sv, kGzip},
    {"zip (.xlsx, .ods)", "PK\x03\x04\x14\x00\x06\x00"sv, kZip},
    {"empty zip", "PK\x05\x06\0\0\0\0"sv, kZip},
    {"compound file (.xls)", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0"sv, kCompoundFile},
    // CSV text, and starts that only resemble a mark.
    {"csv", "SrNo,First Name\n1,Ann\n", ""},
    {"utf-8 mark", "\xEF\xBB\xBFSrNo\n1\n", ""},
    {"empty", "", ""},
    {"one byte", "S", ""},
    {"one byte of a utf-16 mark", "\xFF", ""},
    {"lone 0xFE", "\xFE", ""},
    {"PK as a title", "PK,Name\n1,Ann\n", ""},
    {"half a compound file mark", "\xD0\xCF\x11\xE0", ""},
    {"short", "a\n", ""},
    {"exactly eight bytes", "SrNo,x\n1", ""},
};

// Reads `source` to its end; returns the bytes, or the error.
std::expected<std::string, base::Error> ReadAll(base::ByteSource& source, size_t read_size) {
  std::string text;
  std::array<char, kInputBufferSize> buffer;
  for (int empty_reads = 0; empty_reads < 100;) {
    const auto result = source.Read(std::span<char>(buffer).first(read_size));
    if (!result) return std::unexpected(result.error());
    text.append(buffer.data(), result->size);
    if (result->end) return text;
    empty_reads = result->size == 0 ? empty_reads + 1 : 0;
  }
  return base::Fail("no end");
}

// Serves its text in the given pattern of chunk sizes, 0 included, and
// tells the end only in a read of its own.
using testing::PatternSource;

TEST(FileSignatureCheckTest, RefusesByTheFirstBytesOrHandsThemOn) {
  for (const Case& c : kCases) {
    for (const size_t chunk_size : {1, 2, 3, 5, 4096}) {
      for (const size_t read_size : {1, 3, 4096}) {
        base::StringSource source(c.input, chunk_size);
        FileSignatureCheck check(source, "in.csv");
        const auto text = ReadAll(check, read_size);
        if (!c.refusal.empty()) {
          ASSERT_FALSE(text) << c.name << ", chunks of " << chunk_size;
          EXPECT_EQ(text.error().message, c.refusal) << c.name;
          std::array<char, 4> more;
          const auto again = check.Read(more);
          ASSERT_FALSE(again) << c.name;
          EXPECT_EQ(again.error().message, c.refusal) << c.name;
        } else {
          ASSERT_TRUE(text) << c.name << ", chunks of " << chunk_size << ": "
                            << text.error().message;
          EXPECT_EQ(*text, c.input) << c.name << ", chunks of " << chunk_size;
        }
      }
    }
  }
}

TEST(FileSignatureCheckTest, PassesOnReadsThatBringNothing) {
  // Each read of the source that brings no bytes is one of the check's, so
  // that the reader still sees a source that never ends.
  PatternSource source(
      "\xFF\xFE"sv
      "S\0"sv,
      {1, 0, 0, 1});
  FileSignatureCheck check(source, "in.csv");
  std::array<char, 16> buffer;
  std::vector<size_t> sizes;
  std::expected<base::ReadResult, base::Error> result;
  while ((result = check.Read(buffer)) && result->size == 0 && !result->end) sizes.push_back(0);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, kUtf16);
  EXPECT_EQ(sizes.size(), 4u);

  class Silent final : public base::ByteSource {
   public:
    std::expected<base::ReadResult, base::Error> Read(std::span<char>) override {
      return base::ReadResult{};
    }
  } silent;
  FileSignatureCheck never(silent, "in.csv");
  const auto records = ReadRecords(never);
  ASSERT_FALSE(records);
  EXPECT_EQ(records.error().message, "multiple Read calls return no data or error");
}

TEST(FileSignatureCheckTest, PassesTheSizeHintAndSourceErrors) {
  base::StringSource text("SrNo\n1\n");
  EXPECT_EQ(FileSignatureCheck(text, "in.csv").SizeHint(), 7u);

  testing::FailingSource failing("read in.csv: Is a directory");
  FileSignatureCheck check(failing, "in.csv");
  std::array<char, 8> buffer;
  const auto result = check.Read(buffer);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "read in.csv: Is a directory");
}

// In front of the line-end check and the reader, as the tool reads a file:
// a UTF-16 file whose CR LF reads as a lone CR (CR, NUL, LF), or whose NULs
// would make a field count or quote fault, is told for what it is.
TEST(FileSignatureCheckTest, ComesBeforeTheOtherFaultsOfTheText) {
  const std::string_view inputs[] = {
      "\xFF\xFES\0r\0N\0o\0\r\0\n\0"
      "1\0\r\0\n\0"sv,
      "\xFF\xFE\"\0S\0\"\0,\0x\0\n\0"sv,
      "\x1F\x8B\x08\0\"\r\x01"sv,
      "PK\x03\x04\"\x01\r"sv,
  };
  for (const std::string_view input : inputs) {
    base::StringSource source(input, 3);
    FileSignatureCheck signature(source, "in.csv");
    HeaderLineEndCheck line_ends(signature, "in.csv");
    const auto records = ReadRecords(line_ends);
    ASSERT_FALSE(records);
    const std::optional<std::string> refusal = SignatureRefusal(input, "in.csv");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(records.error().message, *refusal);
  }
}

}  // namespace
}  // namespace respondents

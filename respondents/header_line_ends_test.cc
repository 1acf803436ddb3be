#include "respondents/header_line_ends.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_source.h"
#include "respondents/csv_reader.h"
#include "respondents/file_signature.h"
#include "respondents/testing/test_sources.h"

namespace respondents {
namespace {

constexpr std::string_view kRefusal =
    "in.csv: its lines end in a lone carriage return (CR); save the file with LF or CR LF line "
    "ends and run again";

// `name` labels a failed expectation; `refused` says whether the header row of `input` holds a
// lone CR that must stop the read.
struct Case {
  std::string_view name;
  std::string_view input;
  bool refused;
};

const Case kCases[] = {
    // Line ends of the header row.
    {"lf", "SrNo,Name\n1,Ann\n", false},
    {"crlf", "SrNo,Name\r\n1,Ann\r\n", false},
    {"lone cr", "SrNo,Name\r1,Ann\r2,Bob\r", true},
    {"lone cr, no final line end", "SrNo,Name\r1,Ann", true},
    {"cr before crlf", "SrNo,Name\r\r\n1,Ann\n", true},
    {"header only, final cr dropped", "SrNo,Name\r", false},
    {"header only, no line end", "SrNo,Name", false},
    {"only a cr", "\r", false},
    {"empty", "", false},
    // Where the header row starts and ends.
    {"empty lines before the header", "\n\r\n\nSrNo,Name\r1,Ann\n", true},
    {"lone cr opens the header", "\rSrNo,Name\n1,Ann\n", true},
    {"cr in a data row stays data", "SrNo,Name\n1,A\rnn\n2,\"B\rob\"\n", false},
    {"lone cr line ends after the header", "SrNo,Name\n1,Ann\r2,Bob\r", false},
    // Quoted titles.
    {"crlf inside a quoted title", "SrNo,\"First\r\nName\"\n1,Ann\n", false},
    {"lone cr inside a quoted title", "SrNo,\"First\rName\"\n1,Ann\n", true},
    {"quoted lf, then a lone cr", "SrNo,\"First\nName\"\r1,Ann\r", true},
    {"doubled quotes", "SrNo,\"a\"\"\nb\",c\n1,x\r,y\n", false},
    {"quoted comma and lf", "\"Sr,No\",\"x\ny\"\n1\r,2\n", false},
    {"mac export with quoted cells", "SrNo,Q\r1,\"a, b\"\r2,\"c\"\r", true},
    // A byte-order mark is passed over, so a quote after it opens a field.
    {"bom, quoted title spanning lines, lone cr", "\xEF\xBB\xBF\"Sr\nNo\",x\r1,2\n", true},
    {"bom, crlf", "\xEF\xBB\xBFSrNo,Name\r\n1,Ann\r\n", false},
    {"part of a bom is data", "\xEF\xBB\"Sr\nNo\",x\r1,2\n", false},
    // Where the reader fails inside the header row, what follows is not
    // looked at: a second mark makes an unquoted field, and its quote is
    // bare; a byte after a closing quote.
    {"two boms, then a lone cr in a quoted title",
     "\xEF\xBB\xBF\xEF\xBB\xBF\"Email\",\"Sr\rNo\",x\n1,2,3\n", false},
    {"bare quote, then a lone cr", "Sr\"No,Name\r1,Ann\r", false},
    {"byte after a closing quote, then a lone cr", "\"Sr\"No,Name\r1,Ann\r", false},
};

// Reads `source` to its end as the CSV reader does, in reads of up to
// `read_size` bytes; returns the bytes, or the error.
std::expected<std::string, base::Error> ReadAll(base::ByteSource& source, size_t read_size) {
  std::string text;
  std::array<char, kInputBufferSize> buffer;
  while (true) {
    const auto result = source.Read(std::span<char>(buffer).first(read_size));
    if (!result) return std::unexpected(result.error());
    text.append(buffer.data(), result->size);
    if (result->end) return text;
  }
}

TEST(HeaderLineEndCheckTest, RefusesALoneCrInTheHeaderRowOnly) {
  for (const Case& c : kCases) {
    for (const size_t chunk_size : {1, 2, 3, 5, 4096}) {
      base::StringSource source(c.input, chunk_size);
      HeaderLineEndCheck check(source, "in.csv");
      const auto text = ReadAll(check, 4096);
      if (c.refused) {
        ASSERT_FALSE(text) << c.name << ", chunks of " << chunk_size;
        EXPECT_EQ(text.error().message, kRefusal) << c.name;
        // The refusal stays.
        std::array<char, 4> more;
        EXPECT_FALSE(check.Read(more));
      } else {
        ASSERT_TRUE(text) << c.name << ", chunks of " << chunk_size << ": " << text.error().message;
        EXPECT_EQ(*text, c.input) << c.name << ", chunks of " << chunk_size;
      }
    }
  }
}

// Behind the check, the reader reads a file it passes as it reads it alone,
// and fails on one it refuses with the refusal, ahead of its own errors.
TEST(HeaderLineEndCheckTest, UnderTheReader) {
  for (const Case& c : kCases) {
    base::StringSource plain(c.input, 7);
    const auto alone = ReadRecords(plain);
    base::StringSource source(c.input, 7);
    HeaderLineEndCheck check(source, "in.csv");
    const auto checked = ReadRecords(check);
    if (c.refused) {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().message, kRefusal) << c.name;
      continue;
    }
    ASSERT_EQ(checked.has_value(), alone.has_value()) << c.name;
    if (!alone) {
      EXPECT_EQ(checked.error().message, alone.error().message) << c.name;
      continue;
    }
    ASSERT_EQ(checked->size(), alone->size()) << c.name;
    for (size_t r = 0; r < alone->size(); ++r) {
      EXPECT_EQ((*checked)[r].text(), (*alone)[r].text()) << c.name << ", record " << r;
    }
  }
}

TEST(HeaderLineEndCheckTest, KeepsTheHeaderRow) {
  struct HeaderCase {
    std::string_view input;
    std::optional<std::string_view> header_row;
  };
  const HeaderCase cases[] = {
      {"SrNo;Name\n1;Ann, Bob\n", "SrNo;Name\n"},
      {"\xEF\xBB\xBF\r\n\nSrNo,Name\r\n1,Ann\r\n", "SrNo,Name\r\n"},
      {"SrNo,\"First\r\nName\"\r\n1,Ann\n", "SrNo,\"First\r\nName\"\r\n"},
      {"SrNo,Name", "SrNo,Name"},
      {"\n\n", ""},
      {"", ""},
      // A quoted title still open runs to the end of the input, as the
      // reader reads it.
      {"SrNo,\"Name\n1,Ann\n", "SrNo,\"Name\n1,Ann\n"},
      // Refused.
      {"SrNo,Name\r1,Ann\r", std::nullopt},
  };
  {
    // Before the row has ended there is none.
    base::StringSource source("SrNo,Name\n1,Ann\n", 4);
    HeaderLineEndCheck check(source, "in.csv");
    std::array<char, 4> buffer;
    ASSERT_TRUE(check.Read(buffer));
    EXPECT_EQ(check.HeaderRow(), std::nullopt);
  }
  for (const HeaderCase& c : cases) {
    for (const size_t chunk_size : {1, 3, 4096}) {
      base::StringSource source(c.input, chunk_size);
      HeaderLineEndCheck check(source, "in.csv");
      (void)ReadAll(check, 4096);
      EXPECT_EQ(check.HeaderRow(), c.header_row) << c.input << ", chunks of " << chunk_size;
    }
  }
}

// Behind the check of the first bytes, which hands on its first bytes as
// one read, the refusal is the same as behind any other cut of the input:
// the reader's, as its fault comes first.
TEST(HeaderLineEndCheckTest, TwoByteOrderMarksAndALoneCrBehindTheSignatureCheck) {
  const std::string_view input =
      "\xEF\xBB\xBF\xEF\xBB\xBF\"Email\",\"\xE2\x80\xA9SrNo\xE1\xA0\x8E\xE2\x81\x9F\r\",x\n"
      "a,b,c\n";
  for (const size_t chunk_size : {1, 8, 4096}) {
    base::StringSource text(input, chunk_size);
    FileSignatureCheck signature(text, "in.csv");
    HeaderLineEndCheck check(signature, "in.csv");
    const auto records = ReadRecords(check);
    ASSERT_FALSE(records) << chunk_size;
    EXPECT_EQ(records.error().message,
              "parse error on line 1, column 4: bare \" in non-quoted-field")
        << chunk_size;
    EXPECT_EQ(check.HeaderRow(), std::nullopt);
  }
}

TEST(HeaderLineEndCheckTest, PassesTheSizeHintAndSourceErrors) {
  base::StringSource text("SrNo\n1\n");
  EXPECT_EQ(HeaderLineEndCheck(text, "in.csv").SizeHint(), 7u);

  testing::FailingSource failing("read in.csv: Input/output error");
  HeaderLineEndCheck check(failing, "in.csv");
  std::array<char, 8> buffer;
  const auto result = check.Read(buffer);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "read in.csv: Input/output error");
  EXPECT_EQ(check.HeaderRow(), std::nullopt);
}

}  // namespace
}  // namespace respondents

/*
 * Runs the CSV reader over in-memory input and compares tables, widths and exact error texts with
 * what is expected. A table of small inputs is read once per chunk size, because the parser holds
 * state between chunks and a result must not depend on where the input is cut. A larger input then
 * crosses the reader's buffer many times, and a scripted source plays out empty reads, failures
 * and the end of input reply by reply. The remaining tests take a finished table and check the
 * line numbers, the ASCII flag and the joined record text that it reports.
 */
#include "respondents/csv_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.h"

namespace respondents {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Copies a table out field by field, checking that both ways of reaching a
// field agree.
Rows ToRows(const Records& records) {
  Rows rows;
  for (size_t r = 0; r < records.size(); ++r) {
    const RecordView view = records[r];
    // EXPECT rather than ASSERT: GoogleTest's fatal assertions return without a value, so they
    // don't compile in a function that returns rows.
    EXPECT_EQ(view.size(), records.width());
    std::vector<std::string> row;
    for (size_t c = 0; c < view.size(); ++c) {
      EXPECT_EQ(view[c], records.Field(r, c));
      row.emplace_back(view[c]);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// One input with its outcome. An empty `error` means the read must succeed and give `want`;
// otherwise the read must fail with that text and `want` is not looked at.
struct Case {
  std::string_view name;
  std::string_view input;
  Rows want;               // when `error` is empty
  std::string_view error;  // the exact error text expected
};

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Must stay above kCases, which copies it during initialization; within one file such objects are
// initialized from top to bottom.
const Rows kAbCd = {{"a", "b"}, {"c", "d"}};

const Case kCases[] = {
    // Line ends.
    {"lf", "a,b\nc,d\n", kAbCd, ""},
    {"crlf", "a,b\r\nc,d\r\n", kAbCd, ""},
    {"no final line feed", "a,b\nc,d", kAbCd, ""},
    {"final cr dropped", "a,b\r\nc,d\r", kAbCd, ""},
    {"cr inside data kept", "a\rb,c\n", {{"a\rb", "c"}}, ""},
    {"cr before crlf kept", "a,b\r\r\n", {{"a", "b\r"}}, ""},
    {"only the last of two final crs dropped", "a\r\r", {{"a\r"}}, ""},
    {"crlf inside quotes reads as lf", "\"x\r\ny\",z\r\n", {{"x\ny", "z"}}, ""},
    {"cr inside quotes kept", "\"x\ry\"\n", {{"x\ry"}}, ""},
    {"quote then crlf", "\"a\"\r\nb\n", {{"a"}, {"b"}}, ""},
    {"quote then final cr", "\"a\"\r", {{"a"}}, ""},
    // Empty and blank lines.
    {"empty input", "", {}, ""},
    {"only empty lines", "\n\r\n\n", {}, ""},
    {"only a cr", "\r", {}, ""},
    {"empty lines skipped", "\n\na,b\n\r\n\nc,d\n\n", kAbCd, ""},
    {"spaces line is a record", "a\n  \nb\n", {{"a"}, {"  "}, {"b"}}, ""},
    {"spaces kept", " a , b \n", {{" a ", " b "}}, ""},
    {"hash is data", "#x,y\n", {{"#x", "y"}}, ""},
    // Separators.
    {"trailing comma", "a,\nb,\n", {{"a", ""}, {"b", ""}}, ""},
    {"trailing comma at end", "a,", {{"a", ""}}, ""},
    {"only a comma", ",\n", {{"", ""}}, ""},
    // Quoting.
    {"comma inside quotes", "\"a,b\",c", {{"a,b", "c"}}, ""},
    {"doubled quotes", "\"a\"\"b\",\"\",\"\"\"\"\n", {{"a\"b", "", "\""}}, ""},
    {"quoted at end of input", "a,\"b\"", {{"a", "b"}}, ""},
    {"quoted spans lines with an empty line",
     "\"x\n\ny\",z\nc,d\n",
     {{"x\n\ny", "z"}, {"c", "d"}},
     ""},
    {"quoted spaces kept", "\" a \"\n", {{" a "}}, ""},
    // Encoding.
    {"bom skipped", "\xEF\xBB\xBF\"SrNo\",x\n1,2\n", {{"SrNo", "x"}, {"1", "2"}}, ""},
    {"only a bom", kBom, {}, ""},
    {"bom later is data", "a\n\xEF\xBB\xBF\n", {{"a"}, {"\xEF\xBB\xBF"}}, ""},
    {"part of a bom is data", "\xEF\xBB,x", {{"\xEF\xBB", "x"}}, ""},
    {"invalid utf8 passes", "\xFF\xFE,\xC3\n", {{"\xFF\xFE", "\xC3"}}, ""},
    // Parse errors on the record's first line.
    {"bare quote", "a,b\"c", {}, "parse error on line 1, column 4: bare \" in non-quoted-field"},
    {"space before quote makes it bare",
     "a, \"b\"\n",
     {},
     "parse error on line 1, column 4: bare \" in non-quoted-field"},
    {"bare quote after bom",
     "\xEF\xBB\xBF"
     "a\"b",
     {},
     "parse error on line 1, column 2: bare \" in non-quoted-field"},
    {"text after closing quote",
     "\"a\"b,c",
     {},
     "parse error on line 1, column 3: extraneous or missing \" in quoted-field"},
    {"text after closing quote after bom",
     "\xEF\xBB\xBF\"a\"b",
     {},
     "parse error on line 1, column 3: extraneous or missing \" in quoted-field"},
    {"cr after closing quote",
     "\"a\"\rb\n",
     {},
     "parse error on line 1, column 3: extraneous or missing \" in quoted-field"},
    {"error after skipped lines",
     "a\n\n\"b\"x\n",
     {},
     "parse error on line 3, column 3: extraneous or missing \" in quoted-field"},
    {"parse error beats field count",
     "a\nb,c\"d\n",
     {},
     "parse error on line 2, column 4: bare \" in non-quoted-field"},
    // Parse errors on a continuation line.
    {"text after closing quote on later line",
     "a,b\n\"x\ny\"z",
     {},
     "record on line 2; parse error on line 3, column 2: extraneous or missing \" in "
     "quoted-field"},
    {"bare quote on later line",
     "\"x\ny\",b\"c\n",
     {},
     "record on line 1; parse error on line 2, column 5: bare \" in non-quoted-field"},
    // Quote still open at the end of the input.
    {"open quote",
     "a,\"b",
     {},
     "parse error on line 1, column 5: extraneous or missing \" in quoted-field"},
    {"open quote then lf",
     "a,\"b\n",
     {},
     "parse error on line 1, column 6: extraneous or missing \" in quoted-field"},
    {"open quote then crlf",
     "a,\"b\r\n",
     {},
     "parse error on line 1, column 6: extraneous or missing \" in quoted-field"},
    {"open quote then lf and final cr",
     "a,\"b\n\r",
     {},
     "parse error on line 1, column 6: extraneous or missing \" in quoted-field"},
    {"open quote over two lines",
     "\"x\ny",
     {},
     "record on line 1; parse error on line 2, column 2: extraneous or missing \" in "
     "quoted-field"},
    {"open quote over two lines then lf",
     "\"x\nyz\n",
     {},
     "record on line 1; parse error on line 2, column 4: extraneous or missing \" in "
     "quoted-field"},
    {"open quote ending in an empty line",
     "\"x\n\n",
     {},
     "record on line 1; parse error on line 2, column 2: extraneous or missing \" in "
     "quoted-field"},
    // Field counts.
    {"too few fields", "a,b\nc\n", {}, "record on line 2: wrong number of fields"},
    {"too many fields after empty lines",
     "a,b\n\n\nc,d,e\n",
     {},
     "record on line 4: wrong number of fields"},
    {"field count names the record's first line",
     "a,b\n\"x\ny\"\n",
     {},
     "record on line 2: wrong number of fields"},
    {"line count includes continuation lines",
     "\"x\n\ny\",z\nc\n",
     {},
     "record on line 4: wrong number of fields"},
    {"last record without line feed", "a,b\nc", {}, "record on line 2: wrong number of fields"},
};

// The parameter is the source's chunk size. The plain TESTs below share the suite name but derive
// from testing::Test, so GetParam is not at hand there.
class ReadRecordsTest : public testing::TestWithParam<size_t> {};

TEST_P(ReadRecordsTest, Cases) {
  const size_t chunk_size = GetParam();
  for (const Case& c : kCases) {
    // All cases run inside one test, so the trace is what tells which of them failed.
    SCOPED_TRACE(c.name);
    base::StringSource source(c.input, chunk_size);
    const auto records = ReadRecords(source);
    if (c.error.empty()) {
      // Has to be fatal, since the lines below dereference the result. The message is evaluated
      // only on failure, when there is an error to read.
      ASSERT_TRUE(records.has_value()) << records.error().message;
      EXPECT_EQ(ToRows(*records), c.want);
      // With no records there is no first record to set the width, so it stays 0.
      EXPECT_EQ(records->width(), c.want.empty() ? 0 : c.want[0].size());
    } else {
      ASSERT_FALSE(records.has_value());
      EXPECT_EQ(records.error().message, c.error);
    }
  }
}

// Chunks of 1 and 7 bytes put every CR LF pair and byte-order mark across a
// chunk boundary somewhere.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, ReadRecordsTest, testing::Values(1, 7, 4096));

// Fields longer than the input buffer and many records crossing it.
TEST(ReadRecordsTest, LargeInput) {
  // 3 * 4096 + 5 = 12293 bytes, so the field can't fit in one buffer and is put together from at
  // least four reads.
  const std::string long_field(3 * kInputBufferSize + 5, 'x');
  std::string input = "id,text\r\n";
  input += "0," + long_field + "\n";
  // The CR LF inside the quotes is stored as a lone LF, hence the "\n" between the two halves in
  // the check below.
  input += "1,\"" + long_field + "\r\n" + long_field + "\"\n";
  constexpr size_t kRows = 20000;
  // Ids 0 and 1 are written above, so the loop starts at 2. Row 2 is 2,"r""2" and its second field
  // reads as r"2.
  for (size_t i = 2; i < kRows; ++i)
    input += std::to_string(i) + ",\"r\"\"" + std::to_string(i) + "\"\r\n";

  for (const size_t chunk_size : {size_t{1}, size_t{7}, kInputBufferSize}) {
    SCOPED_TRACE(chunk_size);
    base::StringSource source(input, chunk_size);
    const auto records = ReadRecords(source);
    ASSERT_TRUE(records.has_value()) << records.error().message;
    // The header and ids 0 to 19999 make 20001 records; the record for id i therefore stands at
    // index i + 1.
    ASSERT_EQ(records->size(), kRows + 1);
    EXPECT_EQ(records->Field(0, 1), "text");
    EXPECT_EQ(records->Field(1, 1), long_field);
    EXPECT_EQ(records->Field(2, 1), long_field + "\n" + long_field);
    for (size_t i = 2; i < kRows; ++i) {
      // Fatal, so that one shifted record ends the test instead of failing again for thousands of
      // rows.
      ASSERT_EQ(records->Field(i + 1, 0), std::to_string(i));
      ASSERT_EQ(records->Field(i + 1, 1), "r\"" + std::to_string(i));
    }
  }
}

// Serves a scripted list of replies and records the buffer sizes asked for.
class ScriptedSource final : public base::ByteSource {
 public:
  struct Reply {
    std::string bytes;
    bool end = false;
    std::string error;  // a failing reply when not empty
  };

  // After the script runs out, every call returns no bytes and not the end.
  explicit ScriptedSource(std::vector<Reply> replies) : replies_(std::move(replies)) {}

  // Plays one reply per call. The reply's bytes must fit in `buffer`, which is not the full size
  // each time: while the reader gathers its first three bytes it offers only the room left, 4095
  // bytes after a one-byte reply.
  std::expected<base::ReadResult, base::Error> Read(std::span<char> buffer) override {
    // Counted before any return, so failing calls and calls past the end of the script are
    // included.
    ++calls_;
    largest_request_ = std::max(largest_request_, buffer.size());
    if (next_ == replies_.size()) return base::ReadResult{0, false};
    const Reply& reply = replies_[next_++];
    // The reply is already used up here, and its `bytes` and `end` are ignored.
    if (!reply.error.empty()) return base::Fail(reply.error);
    std::copy(reply.bytes.begin(), reply.bytes.end(), buffer.begin());
    return base::ReadResult{reply.bytes.size(), reply.end};
  }

  int calls() const { return calls_; }
  size_t largest_request() const { return largest_request_; }

 private:
  std::vector<Reply> replies_;
  size_t next_ = 0;
  int calls_ = 0;
  size_t largest_request_ = 0;
};

// Leaves `error` empty, which is what marks the reply as a success. Without `end` the reader will
// ask again.
ScriptedSource::Reply Data(std::string bytes, bool end = false) {
  return {std::move(bytes), end, ""};
}

// `message` must not be empty, or the reply would count as an empty read.
ScriptedSource::Reply Failure(std::string message) { return {"", false, std::move(message)}; }

TEST(ReadRecordsTest, SourceThatNeverProgressesFails) {
  ScriptedSource source({Data("a,b\n")});
  const auto records = ReadRecords(source);
  ASSERT_FALSE(records.has_value());
  EXPECT_EQ(records.error().message, "multiple Read calls return no data or error");
  // One call brings the data, then the hundredth empty read in a row gives up.
  EXPECT_EQ(source.calls(), 1 + 100);
}

TEST(ReadRecordsTest, EmptyReadsBetweenDataAreTolerated) {
  std::vector<ScriptedSource::Reply> replies;
  for (int round = 0; round < 3; ++round) {
    // 99 is one below the limit. The data after each round resets the count, so 297 empty reads in
    // total still pass. The first round falls in the byte-order mark check, the later ones in the
    // main loop; both share the counter.
    for (int i = 0; i < 99; ++i) replies.push_back(Data(""));
    replies.push_back(Data("a,b\n"));
  }
  // No bytes but the end: this counts as progress, not as an empty read.
  replies.push_back(Data("", true));
  ScriptedSource source(std::move(replies));
  const auto records = ReadRecords(source);
  ASSERT_TRUE(records.has_value()) << records.error().message;
  EXPECT_EQ(records->size(), 3u);
}

TEST(ReadRecordsTest, SourceErrorPassesThrough) {
  // With 0 the failure comes while the reader looks for a byte-order mark; with 2 it comes in the
  // main loop, after a record has been parsed, and that record must not be returned.
  for (const size_t data_replies : {0, 2}) {
    std::vector<ScriptedSource::Reply> replies(data_replies, Data("a,b\n"));
    replies.push_back(Failure("read faculty.csv: Is a directory"));
    ScriptedSource source(std::move(replies));
    const auto records = ReadRecords(source);
    ASSERT_FALSE(records.has_value());
    EXPECT_EQ(records.error().message, "read faculty.csv: Is a directory");
  }
}

TEST(ReadRecordsTest, AsksForAtMostOneBufferAtATime) {
  const std::string chunk(kInputBufferSize, 'x');
  // Each of the first two replies fills the buffer completely, so the reader has to start again at
  // its beginning before the next read. The 8192 bytes still form one field.
  ScriptedSource source({Data(chunk), Data(chunk), Data("\n", true)});
  const auto records = ReadRecords(source);
  ASSERT_TRUE(records.has_value()) << records.error().message;
  EXPECT_EQ(records->Field(0, 0), chunk + chunk);
  EXPECT_EQ(source.largest_request(), kInputBufferSize);
}

TEST(ReadRecordsTest, DataWithEndInOneReply) {
  // One byte is too few to rule out a byte-order mark, so the second reply, with the end, is read
  // in that same loop and the main loop doesn't run.
  ScriptedSource source({Data("a"), Data("b,c", true)});
  const auto records = ReadRecords(source);
  ASSERT_TRUE(records.has_value()) << records.error().message;
  EXPECT_EQ(ToRows(*records), (Rows{{"ab", "c"}}));
  // A third call would mean the reader went on after the end was reported.
  EXPECT_EQ(source.calls(), 2);
}

TEST(RecordsTest, LinesOfRecordsAndOfTheirBytes) {
  struct Probe {
    size_t record;
    size_t offset;  // into the record's text(), its fields back to back
    size_t line;
  };
  struct LineCase {
    std::string_view name;
    std::string_view input;
    std::vector<Probe> probes;
  };
  // A line is 1 + the record's index + the LFs stored before the byte + the empty lines skipped so
  // far. In "1p\nq\n\nr", offset 5 is the third LF with two before it: 1 + 1 + 2 = 4, as an LF
  // belongs to the line it ends. For c in the last case: 1 + 2 + 1 + 3 = 7.
  const LineCase cases[] = {
      {"one line each", "a,b\nc,d\ne,f", {{0, 0, 1}, {1, 0, 2}, {2, 1, 3}, {2, 2, 3}}},
      {"crlf and a byte-order mark",
       "\xEF\xBB\xBF"
       "a\r\nb\r\n",
       {{0, 0, 1}, {1, 0, 2}}},
      {"empty lines skipped before records",
       "\n\nh\n\nx\ny\n\n\n\nz\n",
       {{0, 0, 3}, {1, 0, 5}, {2, 0, 6}, {3, 0, 10}}},
      // The quoted field "p\nq\n\nr" spans four lines; its text is "1p\nq\n\nr".
      {"a record spanning lines",
       "h,t\n1,\"p\r\nq\n\nr\"\n2,s\n",
       {{1, 0, 2}, {1, 1, 2}, {1, 2, 2}, {1, 3, 3}, {1, 5, 4}, {1, 6, 5}, {2, 0, 6}}},
      {"empty lines and a record spanning lines",
       "\nh\n\"a\nb\"\n\n\nc\n",
       {{0, 0, 2}, {1, 0, 3}, {1, 2, 4}, {2, 0, 7}}},
  };
  for (const LineCase& c : cases) {
    for (const size_t chunk_size : {size_t{1}, kInputBufferSize}) {
      SCOPED_TRACE(testing::Message() << c.name << ", chunks of " << chunk_size);
      base::StringSource source(c.input, chunk_size);
      const auto records = ReadRecords(source);
      ASSERT_TRUE(records.has_value()) << records.error().message;
      for (const Probe& probe : c.probes) {
        EXPECT_EQ(records->Line(probe.record, probe.offset), probe.line)
            << "record " << probe.record << " offset " << probe.offset;
      }
    }
  }
}

TEST(RecordsTest, KnowsWhetherEveryFieldIsAscii) {
  // The accent comes after 8192 plain bytes, so with full chunks it is in the third one: the flag
  // must cover all chunks, not just the first. The string has to outlive `cases`, which only views
  // it.
  const std::string late_accent = std::string(2 * kInputBufferSize, 'a') + ",\xC3\xA9\n";
  const struct {
    std::string_view input;
    bool ascii;
  } cases[] = {
      {"", true},
      {"a,b\r\n\"c\nd\",\x7F\n", true},
      {"\xEF\xBB\xBF"
       "a,b\n",
       true},  // the byte-order mark is not a field byte
      {"a,\xEF\xBB\xBF\n", false},
      {"a,Jos\xC3\xA9\n", false},
      {"\xFF\n", false},
      {late_accent, false},
  };
  for (const auto& c : cases) {
    for (const size_t chunk_size : {size_t{1}, kInputBufferSize}) {
      base::StringSource source(c.input, chunk_size);
      const auto records = ReadRecords(source);
      ASSERT_TRUE(records.has_value()) << records.error().message;
      // The input is cut to 40 bytes for the message, which keeps the 8 KB case readable.
      EXPECT_EQ(records->ascii(), c.ascii)
          << testing::PrintToString(std::string(c.input.substr(0, 40)));
    }
  }
}

TEST(RecordsTest, RecordTextHoldsItsFields) {
  base::StringSource source("ab,,\"c,d\"\nx,\"\",y\n");
  const auto records = ReadRecords(source);
  ASSERT_TRUE(records.has_value()) << records.error().message;
  // Separators and quotes are not stored, but the comma inside the quoted field is data. The
  // fields end at 2, 2 and 5, the empty one taking no bytes.
  EXPECT_EQ((*records)[0].text(), "abc,d");
  EXPECT_EQ((*records)[1].text(), "xy");
  // Compares addresses, not contents: the field is a view into the record's text, and y sits at
  // offset 1 because the quoted empty field before it adds nothing.
  EXPECT_EQ((*records)[1][2].data(), (*records)[1].text().data() + 1);
}

}  // namespace
}  // namespace respondents

/*
 * Checks how CSV rows become database documents, from parsing a serial number to the checks that
 * run before an upload. Cases start as CSV text that testing::ReadCsv turns into Records; Build
 * adds the header index, a kind and a fixed clock, and the result is examined through its ids, its
 * encoded JSON, its sizes or the message of a failed check. The built records point into their
 * Records, so those stay in a local variable for as long as the built records are used. Error
 * messages are compared as whole strings, so rewording a check means changing the expectations
 * here as well.
 */
#include "respondents/work_record.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "mongo/testing/bson_text.h"
#include "respondents/testing/read_csv.h"

namespace respondents {
namespace {

// Reappears as the `updatedAt` date in the expected JSON of the faculty record, so the two have to
// change together.
constexpr int64_t kBuiltAt = 1765790000123;
// A plain function, because WallClock is a function pointer and could not hold a lambda with
// captures.
int64_t FixedClock() { return kBuiltAt; }

// Needs at least a header record, since records[0] is read unconditionally. The parameter is a
// const reference, so a temporary Records would compile here despite the deleted overload of
// BuildWorkRecords, and the result would then point at destroyed rows: pass a named object that
// outlives the result.
WorkRecords Build(const Records& records, RespondentKind kind) {
  return BuildWorkRecords(records, HeaderIndex(records[0]), kind, FixedClock);
}

std::vector<int64_t> Ids(const WorkRecords& records) {
  std::vector<int64_t> ids;
  for (size_t i = 0; i < records.size(); ++i) ids.push_back(records.id(i));
  return ids;
}

// The encoded document as canonical extended JSON, which shows BSON types.
std::string Json(const WorkRecords& records, size_t index) {
  // The arena receives just the one record, so it sits at position 0 whatever `index` was.
  mongo::DocumentArena encoded;
  records.Encode(index, index + 1, encoded);
  return mongo::testing::CanonicalJson(encoded.Document(0));
}

// The expected 0 doubles as "no serial number": BuildWorkRecords replaces it with the row's
// position, which is why a written "0" and plain text are treated alike.
TEST(WorkRecordTest, SerialNumberCells) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    std::string_view cell;
    int64_t value;
  };
  // Both limits are tried at the last value that fits and one step beyond: 9223372036854775807
  // parses exactly, while ...808 is clamped to the same value. The negative side reaches one
  // further, so -...808 is still exact and -...809 is clamped.
  const Case cases[] = {
      {"7", 7},
      {"007", 7},
      {"+5", 5},
      {"-5", -5},
      {"0", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"abc", 0},
      {"7.0", 0},
      {"1e3", 0},
      {"1 2", 0},
      {"1_000", 0},
      {"0x1F", 0},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
      // The first digit that overflows decides; what follows is never read.
      {"99999999999999999999x", kMax},
      {"-99999999999999999999x", kMin},
      {"1x99999999999999999999", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSerialNumber(c.cell), c.value) << c.cell;
}

// The CSV has its columns out of map order, a title with spaces around it, an unmapped column
// (Extra) and most mapped columns missing. Extra must leave no trace, and the missing ones must
// appear as "".
TEST(WorkRecordTest, FacultyRecordHoldsEveryFieldInItsInitialState) {
  const Records records = testing::ReadCsv(
      "Email,SrNo, First Name ,Extra,Q40 Response (growth initiative)\n"
      "a@x.org, 12 ,\" Ann \",ignored,\"line one\nline two\n\"\n");
  const WorkRecords built = Build(records, RespondentKind::kFaculty);
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(Ids(built), std::vector<int64_t>{12});
  // Comparing the whole text pins the order and BSON type of the fields as well as their values.
  // The serial number 12 fits 32 bits and so shows as $numberInt, and the q40 cell loses its
  // closing line break but keeps the inner one.
  EXPECT_EQ(Json(built, 0),
            R"({ "_id" : { "$numberInt" : "12" }, "srNo" : { "$numberInt" : "12" }, )"
            R"("firstName" : "Ann", "lastName" : "", "phone" : "", "email" : "a@x.org", )"
            R"("gender" : "", "employmentType" : "", "teachingExp" : "", "yearsAtInst" : "", )"
            R"("nativeState" : "", "q15" : "", "q20" : "", "q25" : "", "q30" : "", "q35" : "", )"
            R"("q40" : "line one\nline two", "status" : "pending", "claimedBy" : "", )"
            R"("claimedAt" : null, "doneAt" : null, "attempts" : { "$numberInt" : "0" }, )"
            R"("error" : "", "updatedAt" : { "$date" : { "$numberLong" : "1765790000123" } } })");
}

// The last column belongs to the faculty map, so its value 9 must not reach a student document.
TEST(WorkRecordTest, StudentRecordUsesTheStudentColumns) {
  const Records records = testing::ReadCsv(
      "SrNo,Current Level of Study,Accommodation Type,Q44 Response (growth),Teaching Experience "
      "(years)\n"
      "3000000000,PhD,Hostel,More labs,9\n");
  const WorkRecords built = Build(records, RespondentKind::kStudent);
  const std::string json = Json(built, 0);
  // 3000000000 is above the 32-bit maximum of 2147483647, so the number is encoded as a 64-bit
  // integer.
  EXPECT_NE(json.find(R"("_id" : { "$numberLong" : "3000000000" })"), std::string::npos);
  EXPECT_NE(json.find(R"("levelOfStudy" : "PhD")"), std::string::npos);
  EXPECT_NE(json.find(R"("accommodation" : "Hostel")"), std::string::npos);
  EXPECT_NE(json.find(R"("q44" : "More labs")"), std::string::npos);
  EXPECT_EQ(json.find("teachingExp"), std::string::npos);
  mongo::DocumentArena encoded;
  built.Encode(0, 1, encoded);
  // The searches above would miss a surplus or lost field; the count catches either.
  EXPECT_EQ(mongo::testing::FieldCount(encoded.Document(0)), 27u);
}

TEST(WorkRecordTest, RowsWithoutSerialNumberTakeTheirOrdinal) {
  // Empty lines and a record spanning lines do not change the ordinals.
  const Records records = testing::ReadCsv("SrNo,Phone\n\n0,a\n\"\",\"b\nc\"\nabc,d\n-4,e\n");
  // Data rows are counted from 1 and the empty line is not one of them. "0", "" and "abc" give no
  // number and take 1, 2 and 3, while -4 is a valid number and stays, although its row is the
  // fourth.
  EXPECT_EQ(Ids(Build(records, RespondentKind::kFaculty)), (std::vector<int64_t>{1, 2, 3, -4}));
  const Records no_column = testing::ReadCsv("Phone\n1\n2\n3\n");
  // With no SrNo column at all, positions are used throughout.
  EXPECT_EQ(Ids(Build(no_column, RespondentKind::kFaculty)), (std::vector<int64_t>{1, 2, 3}));
  const Records header_only = testing::ReadCsv("SrNo,Phone\n");
  EXPECT_EQ(Build(header_only, RespondentKind::kFaculty).size(), 0u);
}

// A repeat can come from two written numbers or from a written number meeting a row's position. In
// the second case the message has to explain a number that the user cannot find in the file.
TEST(WorkRecordTest, RepeatedSerialNumbersAreFoundBeforeUpload) {
  struct Case {
    std::string_view csv;
    std::string error;  // empty: no repeat
  };
  // In the third case 7 stands in data rows 3 and 7. In the " 1001.0 " case the decimal point
  // makes the cell no serial number, so row 2 takes its position, 2, and collides with the 2
  // written in row 1. In the last case the first number is clamped to the 64-bit maximum, which
  // the second row states outright; as both cells gave a number, no reason is added.
  const Case cases[] = {
      {"SrNo\n1\n2\n3\n", ""},
      {"SrNo\n\n1\n", ""},
      {"SrNo\n5\n6\n7\n8\n9\n10\n7\n", "duplicate serial number 7 in data rows 3 and 7"},
      // The first row has no number and takes its ordinal, 1; the third says
      // 1. Why the first row has 1 is told, its SrNo cell quoted as trimmed.
      {"SrNo,x\n,a\n2,b\n1,c\n",
       "duplicate serial number 1 in data rows 1 and 3 (row 1's SrNo \"\" is not a serial "
       "number, so its position was used)"},
      {"SrNo\n0\n1\n",
       "duplicate serial number 1 in data rows 1 and 2 (row 1's SrNo \"0\" is not a serial "
       "number, so its position was used)"},
      {"SrNo\n2\n 1001.0 \n",
       "duplicate serial number 2 in data rows 1 and 2 (row 2's SrNo \"1001.0\" is not a "
       "serial number, so its position was used)"},
      // Numbers written in full decide nothing about the cause.
      {"x,SrNo\na,3\nb,\"n\"\"o\"\nc,3\n", "duplicate serial number 3 in data rows 1 and 3"},
      // The cell is quoted with escapes.
      {"SrNo\n\"n\"\"o\"\n1\n",
       "duplicate serial number 1 in data rows 1 and 2 (row 1's SrNo \"n\\\"o\" is not a "
       "serial number, so its position was used)"},
      {"SrNo\n99999999999999999999\n9223372036854775807\n",
       "duplicate serial number 9223372036854775807 in data rows 1 and 2"},
  };
  for (const Case& c : cases) {
    const Records records = testing::ReadCsv(c.csv);
    // The temporary WorkRecords lives until the end of this statement, long enough for the check
    // to read it.
    const base::Status unique = CheckSerialNumbersUnique(Build(records, RespondentKind::kFaculty));
    if (c.error.empty()) {
      EXPECT_TRUE(unique) << c.csv;
    } else {
      ASSERT_FALSE(unique) << c.csv;
      EXPECT_EQ(unique.error().message, c.error);
    }
  }
}

// Emptiness is judged over the full row, unmapped columns included, because text in a column that
// is not stored still shows that somebody filled in the row.
TEST(WorkRecordTest, RowsEmptyInEveryColumnAreFoundBeforeUpload) {
  constexpr std::string_view kHint =
      "; clearing a row's cells leaves the row in the file: delete such rows and run again";
  struct Case {
    std::string_view csv;
    std::string error;  // empty: no such row
  };
  const Case cases[] = {
      {"SrNo,Email\n1,a\n", ""},
      {"SrNo,Email\n", ""},
      // One cell with text, mapped or not, is enough; so is a SrNo that is
      // not a number.
      {"SrNo,Email,Notes\n,,x\n", ""},
      {"SrNo,Email\n,a\n", ""},
      {"SrNo,Email\n0,\n", ""},
      {"SrNo,Email\nn/a,\n", ""},
      // Without a SrNo column.
      {"Email,Notes\n,\nb,\n",
       "in.csv: the row on line 2 is empty in every column" + std::string(kHint)},
      // Empty lines are no rows at all.
      {"SrNo,Email\n\n\n1,a\n\n", ""},
      {"SrNo,Email\n1,a\n,\n",
       "in.csv: the row on line 3 is empty in every column" + std::string(kHint)},
      // White space is trimmed, quoted or not, Unicode's too.
      {"SrNo,Email\r\n1,a\r\n\" \",\t\r\n2,b\r\n\xC2\xA0,\"\"\r\n",
       "in.csv: 2 rows are empty in every column, the first on line 3" + std::string(kHint)},
      // The line counts skipped lines and the lines of a quoted cell.
      {"SrNo,Email\n\n1,\"a\nb\"\n,\n,\n,\n",
       "in.csv: 3 rows are empty in every column, the "
       "first on line 5" +
           std::string(kHint)},
      // A single column: a line of spaces is an empty row.
      {"Email\na\n   \n",
       "in.csv: the row on line 3 is empty in every column" + std::string(kHint)},
      // A byte that is not UTF-8 is text.
      {"SrNo,Email\n,\xA0\n", ""},
  };
  for (const Case& c : cases) {
    const Records records = testing::ReadCsv(c.csv);
    const base::Status status =
        CheckNoEmptyRows(Build(records, RespondentKind::kFaculty), "in.csv");
    if (c.error.empty()) {
      // The streamed operands are evaluated only when the expectation fails, so error() is not
      // called on a successful status.
      EXPECT_TRUE(status) << c.csv << ": " << status.error().message;
    } else {
      ASSERT_FALSE(status) << c.csv;
      EXPECT_EQ(status.error().message, c.error) << c.csv;
    }
  }
}

// The message for a cell that is not UTF-8; `byte_line` 0 when the bad byte
// lies on the record's first line.
std::string NotUtf8(size_t line, std::string_view title, std::string_view byte,
                    size_t byte_line = 0) {
  std::string message = "record on line " + std::to_string(line);
  if (byte_line != 0) message += "; line " + std::to_string(byte_line);
  return message + ", column \"" + std::string(title) + "\": not UTF-8 (byte 0x" +
         std::string(byte) + "); save the file as UTF-8 and run again";
}

// Each kind of byte sequence that is not UTF-8, and the byte the message names.
struct BadSequence {
  std::string_view what;
  std::string_view bytes;
  // Two upper-case hex digits, as the message prints them.
  std::string_view byte;
};
// The byte named is the first of the faulty sequence, not the one where decoding stops: E2 82
// without its third byte is reported as E2. None of the sequences contains the byte of the letter
// B, which the substitution loop in StoredCellsThatAreNotUtf8AreRefused depends on.
const BadSequence kBadSequences[] = {
    {"windows-1252 e acute", "\xE9", "E9"},
    {"stray continuation", "\x80", "80"},
    {"two-byte lead cut short", "\xC3", "C3"},
    {"three-byte lead cut short", "\xE2\x82", "E2"},
    {"four-byte lead cut short", "\xF0\x9F\x98", "F0"},
    {"overlong two bytes", "\xC0\xAF", "C0"},
    {"overlong three bytes", "\xE0\x80\xAF", "E0"},
    {"overlong four bytes", "\xF0\x80\x80\xAF", "F0"},
    {"surrogate", "\xED\xA0\x80", "ED"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "F4"},
    {"byte FF", "\xFF", "FF"},
};

// Keeps the Records alive in a local variable while the check reads the cells through the built
// records.
base::Status CheckStorable(std::string_view csv, RespondentKind kind = RespondentKind::kFaculty) {
  const Records records = testing::ReadCsv(csv);
  return CheckRecordsStorable(Build(records, kind));
}

// Crosses each bad sequence with each layout, so that where a byte is found and what kind of fault
// it is are tested independently.
TEST(WorkRecordTest, StoredCellsThatAreNotUtf8AreRefused) {
  // Where the bad bytes `B` sit, and what is reported ("" when the file loads).
  struct Layout {
    std::string_view what;
    std::string_view csv;
    std::string_view title;  // of the column named
    size_t line;
    size_t byte_line;  // 0: the record's first line
  };
  const Layout layouts[] = {
      {"plain cell", "SrNo,First Name,Notes\n1,Ann,x\n2,JoB,x\n", "First Name", 3, 0},
      {"quoted cell", "SrNo,First Name,Notes\n1,Ann,x\n2,\"Jo, B\",x\n", "First Name", 3, 0},
      {"at the start of a cell after spaces", "SrNo,Email\n\n1,  B@x\n", "Email", 3, 0},
      {"cell spanning lines", "SrNo,Last Name,Notes\n1,\"Lee\nvon B\n\",x\n", "Last Name", 2, 3},
      {"after an empty line in a cell", "SrNo,Notes,Phone\r\n1,x,\"1\r\n\r\n2B\"\r\n", "Phone", 2,
       4},
      {"left-most of two bad cells, not the first in the column map",
       "SrNo,Last Name,First Name\n1,LB,FB\n", "Last Name", 2, 0},
      {"first bad record of several", "SrNo,Email,Phone\n1,a,1\n2,a,B\n3,B,1\n", "Phone", 3, 0},
      {"not stored: unmapped column", "SrNo,Notes,First Name\n1,B,Ann\n", "", 0, 0},
      {"not stored: header title", "SrNo,NotesB,First Name\n1,x,Ann\n", "", 0, 0},
      {"not stored: serial number", "SrNo,First Name\nB,Ann\n", "", 0, 0},
      {"not stored: a column named twice, the left one", "First Name,SrNo,First Name\nB,1,Ann\n",
       "", 0, 0},
  };
  for (const BadSequence& bad : kBadSequences) {
    for (const Layout& layout : layouts) {
      SCOPED_TRACE(::testing::Message() << bad.what << " in " << layout.what);
      std::string csv(layout.csv);
      // Searching on from the same position is enough to move forward, because the inserted bytes
      // hold no B.
      for (size_t at = csv.find('B'); at != std::string::npos; at = csv.find('B', at)) {
        csv.replace(at, 1, bad.bytes);
      }
      const base::Status storable = CheckStorable(csv);
      if (layout.title.empty()) {
        EXPECT_TRUE(storable) << storable.error().message;
      } else {
        ASSERT_FALSE(storable);
        EXPECT_EQ(storable.error().message,
                  NotUtf8(layout.line, layout.title, bad.byte, layout.byte_line));
      }
    }
  }
}

TEST(WorkRecordTest, SerialNumberCellThatIsNotUtf8KeepsTheOrdinalRule) {
  // The second cell begins with a digit, but the stray byte after it makes the whole cell no
  // number, so the row gets its position 2 and not 7.
  const Records records = testing::ReadCsv("SrNo,First Name\n\xE9,Ann\n7\xFF,Bob\n");
  const WorkRecords built = Build(records, RespondentKind::kFaculty);
  EXPECT_TRUE(CheckRecordsStorable(built));
  EXPECT_EQ(Ids(built), (std::vector<int64_t>{1, 2}));
}

TEST(WorkRecordTest, ValidUtf8OfAnyScriptIsStoredAsItIs) {
  // The text opens with a UTF-8 byte order mark. It also covers sequences of two, three and four
  // bytes, and the replacement character U+FFFD, which is itself valid text and must not be taken
  // for a decoding fault.
  const std::string csv =
      "\xEF\xBB\xBF"
      "SrNo,First Name,Last Name,Native State\n"
      "1,Jos\xC3\xA9,M\xC3\xBCller,\xE0\xA4\x95\xE0\xA5\x87\xE0\xA4\xB0\xE0\xA4\xB2\n"
      "2,\xE6\x9D\x8E,\xF0\x9F\x98\x80\xEF\xBF\xBD,\xC2\xA0\xE3\x80\x80x\xE3\x80\x80\n";
  const Records records = testing::ReadCsv(csv);
  const WorkRecords built = Build(records, RespondentKind::kFaculty);
  EXPECT_TRUE(CheckRecordsStorable(built));
  const std::string first = Json(built, 0);
  EXPECT_NE(first.find("\"firstName\" : \"Jos\xC3\xA9\", \"lastName\" : \"M\xC3\xBCller\""),
            std::string::npos)
      << first;
  const std::string second = Json(built, 1);
  // The no-break space and the ideographic spaces around the x count as white space and are
  // trimmed.
  EXPECT_NE(second.find("\"nativeState\" : \"x\""), std::string::npos) << second;
}

// Files are read 4096 bytes at a time: a sequence cut by that boundary is
// judged whole, and the line of a bad byte there is still right.
TEST(WorkRecordTest, SequencesAcrossTheInputBufferBoundary) {
  const std::string head = "SrNo,First Name\n1,Ann\n2,\"";
  // With a buffer of 4096 bytes, the four-byte sequence starts at offsets 4092 to 4097. It first
  // ends flush with the buffer, is then split 3+1, 2+2 and 1+3, and finally lies wholly in the
  // next read.
  for (size_t before = kInputBufferSize - 4; before <= kInputBufferSize + 1; ++before) {
    // `before` bytes of input come ahead of the sequence; the padding spans
    // lines so that the line counted from the record's start is checked.
    std::string padding(before - head.size(), 'a');
    padding[10] = '\n';
    padding[20] = '\n';
    SCOPED_TRACE(before);
    const std::string valid = head + padding + "\xF0\x9F\x98\x80\"\n";
    EXPECT_TRUE(CheckStorable(valid));
    // The closing quote stands where the fourth byte should be, so the sequence is incomplete and
    // its lead byte F0 is named.
    const std::string cut = head + padding + "\xF0\x9F\x98" + "\"\n";
    const base::Status refused = CheckStorable(cut);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, NotUtf8(3, "First Name", "F0", 5));
  }
}

// CheckRecordsStorable can judge a document's size without building it only if the count agrees
// with the encoder to the byte.
TEST(WorkRecordTest, EncodedSizeMatchesTheEncoder) {
  // The serial numbers cover both integer widths: 12 takes 32 bits, 3000000000 and the 64-bit
  // minimum take 64, and the last row falls back to its position. As the number is stored twice,
  // the wider form adds 8 bytes. Cells with invalid UTF-8 are included because sizes count bytes,
  // not characters.
  const Records faculty = testing::ReadCsv(
      "Email,SrNo, First Name ,Extra,Q40 Response (growth initiative),Phone\n"
      "a@x.org, 12 ,\" Ann \",ignored,\"line one\nline two\n\",\n"
      ",3000000000,\xC3\xA9,,,\n"
      ",-9223372036854775808,,\xFF,,\n"
      "\xE2\x80\x83,,x\xE9,,,12345\n");
  // -2147483649 is one below the 32-bit minimum, so it needs the 64-bit form.
  const Records student = testing::ReadCsv(
      "SrNo,Q44 Response (growth),Age Group\n"
      "1,More labs,18-21\n"
      "-2147483649,,\n");
  for (const Records* records : {&faculty, &student}) {
    // Reading each CSV with the other kind's map as well gives documents in which most columns are
    // missing.
    for (const RespondentKind kind : {RespondentKind::kFaculty, RespondentKind::kStudent}) {
      const WorkRecords built = Build(*records, kind);
      mongo::DocumentArena encoded;
      built.Encode(0, built.size(), encoded);
      for (size_t i = 0; i < built.size(); ++i) {
        EXPECT_EQ(built.EncodedSize(i), encoded.Document(i).size())
            << Name(kind) << " record " << i;
      }
    }
  }
}

TEST(WorkRecordTest, DocumentsLargerThanTheServerLimitAreRefused) {
  // The size of a record whose stored cells are all empty, with id 1 or 2.
  const Records empty = testing::ReadCsv("SrNo,First Name,Notes\n1,,\n");
  const size_t empty_size = Build(empty, RespondentKind::kFaculty).EncodedSize(0);
  // One byte of cell text adds one byte to the document, so this many bytes bring it exactly to
  // the limit.
  const size_t fill = mongo::kMaxDocumentSize - empty_size;  // cell bytes of the largest record

  auto csv = [](size_t first_name, size_t notes) {
    return "SrNo,First Name,Notes\n1,Ann,x\n\n2,\"  " + std::string(first_name, 'a') + "\n\"," +
           std::string(notes, 'n') + "\n3,Bob,x\n";
  };
  struct SizeCase {
    std::string_view what;
    size_t first_name;
    size_t notes;
    std::string error;  // "" when the file loads
  };
  // The limit itself is allowed: 16777216 bytes pass and 16777217 are refused. The second case
  // puts twice the limit into Notes, which is not stored and so must not count.
  const SizeCase cases[] = {
      {"exactly at the limit (trimmed spaces are not stored)", fill, 0, ""},
      {"the limit in stored cells, more in an unmapped one", fill, 2 * mongo::kMaxDocumentSize, ""},
      {"one byte more", fill + 1, 0,
       "record on line 4: its document would take 16777217 bytes, more than the database's "
       "limit of 16777216; shorten its cells and run again"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Records records = testing::ReadCsv(csv(c.first_name, c.notes));
    const WorkRecords built = Build(records, RespondentKind::kFaculty);
    const base::Status storable = CheckRecordsStorable(built);
    if (c.error.empty()) {
      EXPECT_TRUE(storable) << storable.error().message;
    } else {
      ASSERT_FALSE(storable);
      EXPECT_EQ(storable.error().message, c.error);
    }
    // Runs for the refused record too: the limit is applied by CheckRecordsStorable, while Encode
    // and EncodedSize are expected to handle the larger document and agree on its size.
    mongo::DocumentArena encoded;
    built.Encode(1, 2, encoded);
    EXPECT_EQ(encoded.Document(0).size(), empty_size + c.first_name);
    EXPECT_EQ(built.EncodedSize(1), empty_size + c.first_name);
  }
}

TEST(WorkRecordTest, FirstFaultyRecordInFileOrderIsReported) {
  // The cell alone is as long as the largest document, so a record that holds it is over the limit
  // whatever its other fields take.
  const std::string big(mongo::kMaxDocumentSize, 'a');
  // Text comes before size within a record; otherwise the earlier record wins.
  EXPECT_EQ(CheckStorable("SrNo,First Name,Last Name\n1," + big + ",\xE9\n").error().message,
            NotUtf8(2, "Last Name", "E9"));
  const Records empty = testing::ReadCsv("SrNo,First Name\n1,\n");
  const size_t size = Build(empty, RespondentKind::kFaculty).EncodedSize(0) + big.size();
  EXPECT_EQ(CheckStorable("SrNo,First Name\n1," + big + "\n2,\xE9\n").error().message,
            "record on line 2: its document would take " + std::to_string(size) +
                " bytes, more than the database's limit of 16777216; shorten its cells and run "
                "again");
}

}  // namespace
}  // namespace respondents

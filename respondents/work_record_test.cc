#include "respondents/work_record.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "respondents/byte_source.h"

namespace respondents {
namespace {

constexpr int64_t kBuiltAt = 1765790000123;
int64_t FixedClock() { return kBuiltAt; }

Records Read(std::string_view csv) {
  StringSource source(csv);
  auto records = ReadRecords(source);
  EXPECT_TRUE(records) << records.error().message;
  return records ? std::move(*records) : Records();
}

WorkRecords Build(const Records& records, std::string_view kind) {
  return BuildWorkRecords(records, HeaderIndex(records[0]), kind, FixedClock);
}

std::vector<int64_t> Ids(const WorkRecords& records) {
  std::vector<int64_t> ids;
  for (size_t i = 0; i < records.size(); ++i) ids.push_back(records.id(i));
  return ids;
}

// The encoded document as canonical extended JSON, which shows BSON types.
std::string Json(const WorkRecords& records, size_t index) {
  mongo::DocumentArena encoded;
  records.Encode(index, index + 1, encoded);
  const std::string_view bytes = encoded.Document(0);
  bson_t view;
  EXPECT_TRUE(
      bson_init_static(&view, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  char* json = bson_as_canonical_extended_json(&view, nullptr);
  std::string text = json;
  bson_free(json);
  return text;
}

TEST(WorkRecordTest, SerialNumberCells) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    std::string_view cell;
    int64_t value;
  };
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

TEST(WorkRecordTest, FacultyRecordHoldsEveryFieldInItsInitialState) {
  const Records records = Read(
      "Email,SrNo, First Name ,Extra,Q40 Response (growth initiative)\n"
      "a@x.org, 12 ,\" Ann \",ignored,\"line one\nline two\n\"\n");
  const WorkRecords built = Build(records, "faculty");
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(Ids(built), std::vector<int64_t>{12});
  EXPECT_EQ(Json(built, 0),
            R"({ "_id" : { "$numberInt" : "12" }, "srNo" : { "$numberInt" : "12" }, )"
            R"("firstName" : "Ann", "lastName" : "", "phone" : "", "email" : "a@x.org", )"
            R"("gender" : "", "employmentType" : "", "teachingExp" : "", "yearsAtInst" : "", )"
            R"("nativeState" : "", "q15" : "", "q20" : "", "q25" : "", "q30" : "", "q35" : "", )"
            R"("q40" : "line one\nline two", "status" : "pending", "claimedBy" : "", )"
            R"("claimedAt" : null, "doneAt" : null, "attempts" : { "$numberInt" : "0" }, )"
            R"("error" : "", "updatedAt" : { "$date" : { "$numberLong" : "1765790000123" } } })");
}

TEST(WorkRecordTest, StudentRecordUsesTheStudentColumns) {
  const Records records = Read(
      "SrNo,Current Level of Study,Accommodation Type,Q44 Response (growth),Teaching Experience "
      "(years)\n"
      "3000000000,PhD,Hostel,More labs,9\n");
  const WorkRecords built = Build(records, "student");
  const std::string json = Json(built, 0);
  EXPECT_NE(json.find(R"("_id" : { "$numberLong" : "3000000000" })"), std::string::npos);
  EXPECT_NE(json.find(R"("levelOfStudy" : "PhD")"), std::string::npos);
  EXPECT_NE(json.find(R"("accommodation" : "Hostel")"), std::string::npos);
  EXPECT_NE(json.find(R"("q44" : "More labs")"), std::string::npos);
  EXPECT_EQ(json.find("teachingExp"), std::string::npos);
  mongo::DocumentArena encoded;
  built.Encode(0, 1, encoded);
  EXPECT_EQ(bson_count_keys(encoded.Views(0, 1)[0]), 27u);
}

TEST(WorkRecordTest, RowsWithoutSerialNumberTakeTheirOrdinal) {
  // Empty lines and a record spanning lines do not change the ordinals.
  const Records records = Read("SrNo,Phone\n\n0,a\n\"\",\"b\nc\"\nabc,d\n-4,e\n");
  EXPECT_EQ(Ids(Build(records, "faculty")), (std::vector<int64_t>{1, 2, 3, -4}));
  const Records no_column = Read("Phone\n1\n2\n3\n");
  EXPECT_EQ(Ids(Build(no_column, "faculty")), (std::vector<int64_t>{1, 2, 3}));
  const Records header_only = Read("SrNo,Phone\n");
  EXPECT_EQ(Build(header_only, "faculty").size(), 0u);
}

TEST(WorkRecordTest, RepeatedSerialNumbersAreFoundBeforeUpload) {
  struct Case {
    std::string_view csv;
    std::string error;  // empty: no repeat
  };
  const Case cases[] = {
      {"SrNo\n1\n2\n3\n", ""},
      {"SrNo\n\n1\n", ""},
      {"SrNo\n5\n6\n7\n8\n9\n10\n7\n", "duplicate serial number 7 in data rows 3 and 7"},
      // The first row has no number and takes its ordinal, 1; the third says 1.
      {"SrNo,x\n,a\n2,b\n1,c\n", "duplicate serial number 1 in data rows 1 and 3"},
      {"SrNo\n99999999999999999999\n9223372036854775807\n",
       "duplicate serial number 9223372036854775807 in data rows 1 and 2"},
  };
  for (const Case& c : cases) {
    const Records records = Read(c.csv);
    const base::Status unique = CheckSerialNumbersUnique(Build(records, "faculty"));
    if (c.error.empty()) {
      EXPECT_TRUE(unique) << c.csv;
    } else {
      ASSERT_FALSE(unique) << c.csv;
      EXPECT_EQ(unique.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace respondents

#include "respondents/header_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "respondents/testing/read_csv.h"

namespace respondents {
namespace {

std::string Repeated(std::string_view csv) {
  const auto status = CheckNoRepeatedHeader(testing::ReadCsv(csv), "in.csv");
  return status ? "" : status.error().message;
}

std::string PlatformRows(std::string_view csv) {
  const Records records = testing::ReadCsv(csv);
  const auto status = CheckNoPlatformHeaderRows(records, HeaderIndex(records[0]), "in.csv");
  return status ? "" : status.error().message;
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

TEST(HeaderRowsTest, RepeatedHeaderRows) {
  const std::string one =
      "in.csv: line 4 repeats the header row (two exports joined into one file?); keep the first "
      "header row, delete the other and run again";
  struct Case {
    std::string csv;
    std::string error;  // empty: passes
  };
  const Case cases[] = {
      {"SrNo,First Name,Email\n1,Ann,a@x\n2,Bob,b@x\nSrNo,First Name,Email\n3,Cy,c@x\n", one},
      // Trimmed, and a second export's byte-order mark before it taken off.
      {"SrNo,First Name,Email\n1,Ann,a@x\n2,Bob,b@x\n  SrNo , First Name,\"Email\"\n", one},
      {std::string(kBom) + "SrNo,First Name,Email\n1,Ann,a@x\n2,Bob,b@x\n" + std::string(kBom) +
           "SrNo,First Name,Email\n",
       one},
      // A quoted title spanning lines: the row's first line is named.
      {"SrNo,\"First\nName\"\n1,Ann\n2,Bob\nSrNo,\"First\nName\"\n",
       "in.csv: line 5 repeats the header row (two exports joined into one file?); keep the first "
       "header row, delete the other and run again"},
      {"SrNo,Name\n1,Ann\nSrNo,Name\n2,Bob\nSrNo,Name\n",
       "in.csv: 2 rows repeat the header row, the first on line 3 (exports joined into one "
       "file?); keep the first header row, delete the others and run again"},
      // Exact: case and the other cells count.
      {"SrNo,First Name,Email\nsrno,first name,email\n", ""},
      {"SrNo,First Name,Email\nSrNo,First Name,\n", ""},
      {"SrNo,First Name,Email\nSrNo,Ann,a@x\n", ""},
      {"SrNo,First Name,Email\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Repeated(c.csv), c.error) << c.csv;
}

TEST(HeaderRowsTest, QualtricsImportIdRows) {
  const std::string header = "SrNo,First Name,Email,Q1\n";
  const std::string questions = "SrNo,First Name,Email,\"How do you rate,\nthe campus?\"\n";
  const std::string ids =
      "\"{\"\"ImportId\"\":\"\"QID5\"\"}\",\"{\"\"ImportId\"\":\"\"QID6_TEXT\"\"}\",,"
      "\"{\"\"ImportId\"\":\"\"startDate\"\",\"\"timeZone\"\":\"\"America/Denver\"\"}\"\n";
  const std::string both =
      "in.csv: the rows on lines 2 and 4 are Qualtrics' extra header rows (the questions' text "
      "and their import ids), not respondents; export the responses without them, or delete "
      "those lines, and run again";
  const std::string alone =
      "in.csv: the row on line 2 holds Qualtrics' import ids, not a respondent; export the "
      "responses without them, or delete that line, and run again";
  struct Case {
    std::string csv;
    std::string error;
  };
  const Case cases[] = {
      {header + questions + ids + "1,Ann,a@x,5\n", both},
      {header + ids + "1,Ann,a@x,5\n", alone},
      // Above the ids, the header row repeated stands for the questions.
      {header + header + ids,
       "in.csv: the rows on lines 2 and 3 are Qualtrics' extra header rows (the questions' text "
       "and their import ids), not respondents; export the responses without them, or delete "
       "those lines, and run again"},
      // One id is not enough; every non-empty cell must be one.
      {header + "1,\"{\"\"ImportId\"\":\"\"QID1\"\"}\",a@x,5\n", ""},
      {header + "\"{\"\"ImportId\"\":\"\"QID1\"\"}\",\"{\"\"ImportId\"\":\"\"QID2\"\"}\",a@x,\n",
       ""},
      // Objects without an import id, or not flat objects of strings.
      {header + "\"{\"\"Id\"\":\"\"1\"\"}\",\"{\"\"Id\"\":\"\"2\"\"}\",,\n", ""},
      {header + "\"{\"\"ImportId\"\":1}\",\"{\"\"ImportId\"\":2}\",,\n", ""},
      {header + "\"{\"\"ImportId\"\":\"\"QID1\"\",}\",\"{\"\"ImportId\"\":\"\"QID2\"\"}\",,\n", ""},
      // Only the first two data rows are looked at.
      {header + "1,Ann,a@x,5\n2,Bob,b@x,4\n" + ids, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PlatformRows(c.csv), c.error) << c.csv;
}

TEST(HeaderRowsTest, DescriptionRows) {
  const std::string header = "SrNo,First Name,Email,Q1,Q2\n";
  const std::string message =
      "in.csv: the row on line 2 says what each column holds, as a survey platform's second "
      "header row does, not a respondent; export the responses with one header row, or delete "
      "that line, and run again";
  struct Case {
    std::string csv;
    std::string error;
  };
  const Case cases[] = {
      {header + "Respondent ID,,,Response,Open-Ended Response\n1,Ann,a@x,5,ok\n", message},
      {header + ",First Name,Email,Response,Response\n1,Ann,a@x,5,ok\n", message},
      {header + "1,Ann,a@x,5,ok\n , ,,Response , Response\n",
       "in.csv: the row on line 3 says what each column holds, as a survey platform's second "
       "header row does, not a respondent; export the responses with one header row, or delete "
       "that line, and run again"},
      // A respondent named "Response" whose row holds answers, or a serial.
      {header + "7,Response,r@x,Response,Response\n", ""},
      {header + ",Response,r@x,5,fine\n", ""},
      {header + "7,Response,,Response,\n", ""},
      // One description alone is not a header row.
      {header + ",Response,,,\n", ""},
      // The header row repeated is not a description row.
      {header + "SrNo,First Name,Email,Q1,Q2\n1,Ann,a@x,5,ok\n", ""},
      // Another title than the column's own.
      {header + ",Email,First Name,Response,\n", ""},
      {header + "1,Ann,a@x,5,ok\n2,Bob,b@x,4,no\nRespondent ID,,,Response,Response\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PlatformRows(c.csv), c.error) << c.csv;
}

}  // namespace
}  // namespace respondents

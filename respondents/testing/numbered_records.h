// Work records for tests of what takes them (the upload, its check): the
// records of a faculty file whose rows hold nothing but the serial numbers
// 1..count, built as the tool builds them. For tests only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "respondents/csv_reader.h"
#include "respondents/header_index.h"
#include "respondents/respondent_kind.h"
#include "respondents/testing/read_csv.h"
#include "respondents/work_record.h"

namespace respondents::testing {

// The work records with the CSV records they are built from, which they
// point into: both live as long as this object.
struct NumberedRecords {
  Records rows;
  WorkRecords records;
};

inline std::unique_ptr<NumberedRecords> MakeNumberedRecords(size_t count) {
  std::string csv = "SrNo\n";
  for (size_t i = 1; i <= count; ++i) csv += std::to_string(i) + "\n";
  auto loaded = std::make_unique<NumberedRecords>();
  loaded->rows = ReadCsv(csv);
  loaded->records =
      BuildWorkRecords(loaded->rows, HeaderIndex(loaded->rows[0]), RespondentKind::kFaculty);
  return loaded;
}

}  // namespace respondents::testing

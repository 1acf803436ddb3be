// The records of a CSV text, for tests of what takes them: a reading
// that fails fails the test and gives no records. For tests only.
#pragma once

#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "base/byte_source.h"
#include "respondents/csv_reader.h"

namespace respondents::testing {

inline Records ReadCsv(std::string_view csv) {
  base::StringSource source(csv);
  auto records = ReadRecords(source);
  EXPECT_TRUE(records) << records.error().message;
  return records ? std::move(*records) : Records();
}

}  // namespace respondents::testing

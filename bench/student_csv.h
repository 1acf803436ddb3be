// A generated student CSV text for benchmarks: the survey export's columns,
// about 300 bytes a row, some quoted cells, CR LF line ends. The same row
// count gives the same text.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

std::string MakeStudentCsv(size_t rows);

}  // namespace bench

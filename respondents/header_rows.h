// Checks that the data rows of a CSV file, read whole, hold respondents and
// not more header rows, made before anything is dropped or inserted.
//
// A header row that is not the first is read as a data row: loaded, it
// becomes a work record named "First Name" or "Response", which the
// programs that claim records then work on. Such rows come from two
// exports joined into one file and from the extra header rows some survey
// platforms write under the titles. Each message opens with the file's name,
// names the lines and says what to delete; no cell but a title is quoted.
//
// Both checks take the records in memory, the header row first; `name`
// names the file.
#pragma once

#include <string_view>

#include "base/error.h"
#include "respondents/csv_reader.h"
#include "respondents/header_index.h"

namespace respondents {

// Fails when a data row repeats the header row: each of its cells, trimmed
// of white space (and the first of a UTF-8 byte-order mark, which a second
// export joined under the first brings along), equals the header row's
// title at the same position, exactly. The message names the first such
// row's line and how many there are. Looks at the first cell of most rows
// only.
[[nodiscard]] base::Status CheckNoRepeatedHeader(const Records& records, std::string_view name);

// Fails when one of the first two data rows is a survey platform's extra
// header row. Cells are trimmed; empty cells are passed over.
// - Import ids: a row whose every non-empty cell is a flat JSON object of
//   strings with an "ImportId" key ({"ImportId":"QID1"}, other keys such as
//   "timeZone" allowed), at least two such cells. Named together with the
//   data row before it, if any: the questions' full text that comes with it.
// - Descriptions: a row whose serial number cell ("SrNo") is not a number
//   (an optional sign and digits) and whose every non-empty cell is one of
//   "Response", "Open-Ended Response", "Respondent ID" or its column's own
//   title, at least two such cells. A respondent's row holds answers, names
//   and addresses besides, so it never meets this, even named "Response".
// A row that repeats the header row whole is no description row: it is
// CheckNoRepeatedHeader's to name, which runs after this check, so that a
// repeated header row above Qualtrics' import ids is named with them.
[[nodiscard]] base::Status CheckNoPlatformHeaderRows(const Records& records,
                                                     const HeaderIndex& index,
                                                     std::string_view name);

}  // namespace respondents

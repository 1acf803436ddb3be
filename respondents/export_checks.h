// Checks that a CSV file, read whole, is the survey export of the kind the
// run loads, made before anything is dropped or inserted.
//
// The CSV reader takes any comma-separated text, and columns it does not
// know are ignored, so a file exported with another separator, with titles
// written differently, the other kind's export, or rows whose cells were
// cleared instead of deleted would load as records of "" (or of the few
// columns both kinds share) in place of the collection. These checks refuse
// such files; each message opens with the file's name and quotes no cell
// but column titles.
#pragma once

#include <string_view>

#include "base/error.h"
#include "respondents/csv_reader.h"
#include "respondents/header_index.h"
#include "respondents/respondent_kind.h"

namespace respondents {

// Fails when the header row is not that of `kind`'s export, checked in this
// order:
// - it holds columns that only the other kind's map has and none that only
//   `kind`'s has: the message names one such column and the -type option
//   that loads the file (the titles both maps share decide nothing);
// - it names none of `kind`'s mapped titles ("SrNo" does not count): when
//   the row holds a ';' or a tab, or is the line "sep=" and one character
//   (Excel's note of the separator), the message names the separator, says
//   that only commas are read and how to export with them; else it lists a
//   few of the titles expected.
// `index` is the header index of `header`; `name` names the file.
[[nodiscard]] base::Status CheckHeaderRow(RecordView header, const HeaderIndex& index,
                                          RespondentKind kind, std::string_view name);

// The same check on a header row given as its bytes (HeaderLineEndCheck's
// HeaderRow), for a file that the reader failed on: a row that does not
// read as one record passes, so that the reader's own error is reported.
[[nodiscard]] base::Status CheckHeaderRowText(std::string_view header_row, RespondentKind kind,
                                              std::string_view name);

}  // namespace respondents

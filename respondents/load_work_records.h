// LoadWorkRecords: the respondent CSV file read, checked and turned into
// work records, or the one refusal the user hears, before anything is done
// with the database.
//
// Of several faults in one file, the first of these is reported:
//  1. the file changed while it was read (the caller's check, made after
//     the last read): the faults of a file still being written are those
//     of the cut, so that it changed is what the user must hear first;
//  2. its first bytes say it is not CSV text (FileSignatureCheck);
//  3. its header row's lines end in a lone CR (HeaderLineEndCheck);
//  4. the reader failed: when the header row read so far is not the
//     kind's (an export with another separator often fails the reader at
//     the first comma or quote in a cell), the header row's refusal (or,
//     when one of the first lines holds the titles, that they are on that
//     line: CheckTitlesOnFirstLine), else the reader's own error;
//  5. the file has no header row ("NAME has no header row");
//  6. the header row is not the kind's export (CheckHeaderRow), or the
//     titles are on a later line (CheckTitlesOnFirstLine);
//  7. a platform's extra header rows under the first
//     (CheckNoPlatformHeaderRows);
//  8. a data row that repeats the header row (CheckNoRepeatedHeader);
//  9. data rows empty in every column (CheckNoEmptyRows);
// 10. the first record in file order that the database could not hold as
//     it is (CheckRecordsStorable);
// 11. a repeated serial number (CheckSerialNumbersUnique), which only the
//     whole file shows.
// A check of the records added later goes in at its place in this list.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "base/byte_source.h"
#include "base/error.h"
#include "respondents/csv_reader.h"
#include "respondents/respondent_kind.h"
#include "respondents/work_record.h"

namespace respondents {

// The CSV records of a file and the work records built from them, which
// point into them: both are held together, and the work records stay valid
// as long as this object, moved or not, lives.
class LoadedWorkRecords {
 public:
  const WorkRecords& work_records() const { return work_records_; }

 private:
  friend std::expected<LoadedWorkRecords, base::Error> LoadWorkRecords(
      base::ByteSource&, std::string_view, RespondentKind, const std::function<base::Status()>&,
      WallClock);

  explicit LoadedWorkRecords(Records rows)
      : rows_(std::make_unique<const Records>(std::move(rows))) {}

  std::unique_ptr<const Records> rows_;  // on the heap: work_records_ points to it
  WorkRecords work_records_;
};

// Reads `file` to its end and checks it as the export of `kind`, named
// `name` in the messages (for a file, its path as given). `check_unchanged`
// is called once, after the last read, before any fault of the bytes is
// reported; it fails when the bytes read do not belong to one content of
// the file. `file` need not outlive the call.
[[nodiscard]] std::expected<LoadedWorkRecords, base::Error> LoadWorkRecords(
    base::ByteSource& file, std::string_view name, RespondentKind kind,
    const std::function<base::Status()>& check_unchanged, WallClock clock = SystemClockMs);

}  // namespace respondents

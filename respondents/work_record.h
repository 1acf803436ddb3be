// Work records: one database document per data row of the respondent CSV.
//
// A record holds the row's serial number as `_id` and `srNo`, the trimmed
// cells of the kind's column map under fixed field names ("" for a missing
// column), and the queue fields in their initial state: `status` "pending",
// `claimedBy` "", `claimedAt` and `doneAt` null, `attempts` 0, `error` "",
// and `updatedAt` the time the record was built.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mongo/document_arena.h"
#include "respondents/csv_reader.h"
#include "respondents/header_index.h"
#include "respondents/respondent_kind.h"

namespace respondents {

struct ColumnMapping {
  std::string_view header;  // the CSV column title
  std::string_view field;   // the record's field name
};

// The column map of `kind`.
std::span<const ColumnMapping> ColumnMap(RespondentKind kind);

// The value of a serial-number cell: an optional sign and ASCII digits;
// anything else gives 0; a number beyond the signed 64-bit range gives the
// nearest limit, decided by the first digit that overflows.
int64_t ParseSerialNumber(std::string_view cell);

// Milliseconds since the Unix epoch, read once per record.
using WallClock = int64_t (*)();
int64_t SystemClockMs();

// The work records of one CSV file, in file order. Each record is fixed
// when it is built (its serial number, its build time, the row its cells
// come from) and encoded as BSON only when a batch of them is sent, so that
// the cells are not held twice. The CSV records must outlive this object.
class WorkRecords {
 public:
  size_t size() const { return built_.size(); }

  // The `_id` of record `index`.
  int64_t id(size_t index) const { return built_[index].id; }

  // How many data rows are empty in every column, and the position in the
  // CSV records of the first of them (0 when there is none).
  size_t empty_rows() const { return empty_rows_; }
  size_t first_empty_row() const { return first_empty_row_; }

  // The SrNo cell of record `index` when it gave no serial number, so that
  // the row's position was used; none when the cell gave it.
  std::optional<std::string_view> PositionalSerialCell(size_t index) const;

  // Appends the documents of records [first, last) to `out`.
  void Encode(size_t first, size_t last, mongo::DocumentArena& out) const;

  // The size in bytes of record `index`'s document as Encode writes it,
  // counted without encoding it.
  size_t EncodedSize(size_t index) const;

 private:
  friend WorkRecords BuildWorkRecords(const Records&, const HeaderIndex&, RespondentKind,
                                      WallClock);
  friend base::Status CheckRecordsStorable(const WorkRecords&);
  friend base::Status CheckNoEmptyRows(const WorkRecords&, std::string_view);

  // The size of a document with serial number `id` whose cells are all empty.
  size_t EmptyDocumentSize(int64_t id) const;

  struct Built {
    size_t row;          // position of the data row in the CSV records
    int64_t id;          // serial number
    int64_t updated_at;  // build time, ms since the Unix epoch
  };

  const Records* rows_ = nullptr;
  std::span<const ColumnMapping> column_map_;
  std::vector<std::optional<size_t>> columns_;  // CSV column of each mapped field
  std::optional<size_t> serial_column_;
  std::vector<Built> built_;
  size_t empty_rows_ = 0;
  size_t first_empty_row_ = 0;
};

// Builds the records of every data row (all records after the header),
// counting the rows that are empty in every column as it goes.
// The records point into `records`, which must outlive them: a temporary
// would be gone before they are used.
WorkRecords BuildWorkRecords(const Records& records, const HeaderIndex& header_index,
                             RespondentKind kind, WallClock clock = SystemClockMs);
WorkRecords BuildWorkRecords(Records&& records, const HeaderIndex& header_index,
                             RespondentKind kind, WallClock clock = SystemClockMs) = delete;

// Fails on the first record, in file order, that the database cannot hold
// as it is, before anything is written to it:
// - a stored cell (one of the column map's) that is not UTF-8: the message
//   names the record's line, the line of the first bad byte when the cell
//   spans lines and the byte lies on a later one, the column's title, and
//   the byte; of several such cells in a record, the left-most is named;
// - a document larger than mongo::kMaxDocumentSize: the message names the
//   record's line and the document's size.
// Text comes before size within a record. Cells that are not stored (other
// columns, the serial number, which is read as a number) are not checked.
[[nodiscard]] base::Status CheckRecordsStorable(const WorkRecords& records);

// Fails when a data row is empty in every column (each of its fields,
// trimmed, is "", mapped or not), as a spreadsheet leaves rows whose cells
// were cleared: the message opens with `name` (the file's), names the first
// such row's line and how many there are.
[[nodiscard]] base::Status CheckNoEmptyRows(const WorkRecords& records, std::string_view name);

// Fails when two records share a serial number, naming it and both data
// rows (counted from 1), before anything is written to the database. When
// one of the two took its number from its position, the message adds why,
// quoting that row's SrNo cell.
[[nodiscard]] base::Status CheckSerialNumbersUnique(const WorkRecords& records);

}  // namespace respondents

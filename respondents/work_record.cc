#include "respondents/work_record.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/hex.h"
#include "base/quote.h"
#include "base/utf8.h"

namespace respondents {

namespace {

// Pairs of column title and document field. The titles are matched exactly, case included, against
// trimmed header titles, and the order here is the order of the fields in the document.
constexpr ColumnMapping kFacultyColumns[] = {
    {"First Name", "firstName"},
    {"Last Name", "lastName"},
    {"Phone", "phone"},
    {"Email", "email"},
    {"Gender", "gender"},
    {"Employment Type", "employmentType"},
    {"Teaching Experience (years)", "teachingExp"},
    {"Years at Institution", "yearsAtInst"},
    {"Native State", "nativeState"},
    {"Q15 Response (belonging practice)", "q15"},
    {"Q20 Response (workload improvement)", "q20"},
    {"Q25 Response (recognition improvement)", "q25"},
    {"Q30 Response (voice improvement)", "q30"},
    {"Q35 Response (comms improvement)", "q35"},
    {"Q40 Response (growth initiative)", "q40"},
};

constexpr ColumnMapping kStudentColumns[] = {
    {"First Name", "firstName"},
    {"Last Name", "lastName"},
    {"Phone", "phone"},
    {"Email", "email"},
    {"Gender", "gender"},
    {"Current Level of Study", "levelOfStudy"},
    {"Field of Study", "fieldOfStudy"},
    {"Age Group", "ageGroup"},
    {"Nationality", "nationality"},
    {"Native State", "nativeState"},
    {"Funding Source", "fundingSource"},
    {"Accommodation Type", "accommodation"},
    {"Q19 Response (belonging)", "q19"},
    {"Q24 Response (academic)", "q24"},
    {"Q29 Response (recognition)", "q29"},
    {"Q34 Response (voice)", "q34"},
    {"Q39 Response (comms)", "q39"},
    {"Q44 Response (growth)", "q44"},
};

constexpr std::string_view kSerialNumberHeader = "SrNo";

// The fields every record holds besides its cells, as Encode writes them
// and the size estimate counts them: the serial number before the cells,
// the queue fields in their initial state after them.
struct FixedField {
  enum class Value {
    kSerialNumber,  // the record's serial number, an integer
    kText,          // `text`
    kNull,
    kZero,       // the integer 0
    kBuildTime,  // the time the record was built, a date
  };
  std::string_view key;
  Value value;
  std::string_view text = {};
};

constexpr FixedField kFieldsBeforeCells[] = {
    {"_id", FixedField::Value::kSerialNumber},
    {"srNo", FixedField::Value::kSerialNumber},
};

// The queue's fields in their initial state.
constexpr FixedField kFieldsAfterCells[] = {
    {"status", FixedField::Value::kText, "pending"},  // waiting for a worker
    {"claimedBy", FixedField::Value::kText, ""},      // nobody claims it
    {"claimedAt", FixedField::Value::kNull},          // nor since when
    {"doneAt", FixedField::Value::kNull},             // not done
    {"attempts", FixedField::Value::kZero},           // no attempts yet
    {"error", FixedField::Value::kText, ""},          // and so no failure
    {"updatedAt", FixedField::Value::kBuildTime},     // when the record was built
};

void AppendFixedFields(std::span<const FixedField> fields, int64_t id, int64_t built_at,
                       mongo::DocumentArena& out) {
  for (const FixedField& field : fields) {
    switch (field.value) {
      case FixedField::Value::kSerialNumber:
        out.AppendInteger(field.key, id);
        break;
      case FixedField::Value::kText:
        out.AppendUtf8(field.key, field.text);
        break;
      case FixedField::Value::kNull:
        out.AppendNull(field.key);
        break;
      case FixedField::Value::kZero:
        out.AppendInteger(field.key, 0);
        break;
      case FixedField::Value::kBuildTime:
        out.AppendDateTime(field.key, built_at);
        break;
    }
  }
}

size_t FixedFieldsSize(std::span<const FixedField> fields, int64_t id) {
  size_t size = 0;
  for (const FixedField& field : fields) {
    switch (field.value) {
      case FixedField::Value::kSerialNumber:
        size += mongo::IntegerElementSize(field.key, id);
        break;
      case FixedField::Value::kText:
        size += mongo::Utf8ElementSize(field.key, field.text.size());
        break;
      case FixedField::Value::kNull:
        size += mongo::NullElementSize(field.key);
        break;
      case FixedField::Value::kZero:
        size += mongo::IntegerElementSize(field.key, 0);
        break;
      case FixedField::Value::kBuildTime:
        size += mongo::DateTimeElementSize(field.key);
        break;
    }
  }
  return size;
}

std::string NotUtf8Message(size_t record_line, size_t byte_line, std::string_view title,
                           unsigned char byte) {
  std::string message = "record on line " + std::to_string(record_line);
  // A quoted cell can span lines, so the byte's own line is added only when it differs from the
  // line the record starts on.
  if (byte_line != record_line) message += "; line " + std::to_string(byte_line);
  message += ", column " + base::Quote(title) + ": not UTF-8 (byte 0x";
  base::AppendHex(message, byte, 2, base::HexCase::kUpper);
  message += "); save the file as UTF-8 and run again";
  return message;
}

std::string TooLargeMessage(size_t record_line, size_t size) {
  return "record on line " + std::to_string(record_line) + ": its document would take " +
         std::to_string(size) + " bytes, more than the database's limit of " +
         std::to_string(mongo::kMaxDocumentSize) + "; shorten its cells and run again";
}

bool IsEmptyRow(RecordView row) {
  for (size_t column = 0; column < row.size(); ++column) {
    if (!TrimSpace(row[column]).empty()) return false;
  }
  return true;
}

std::string EmptyRowsMessage(std::string_view name, size_t first_line, size_t count) {
  std::string message(name);
  if (count == 1) {
    message += ": the row on line " + std::to_string(first_line) + " is empty in every column";
  } else {
    message += ": " + std::to_string(count) +
               " rows are empty in every column, the first on line " + std::to_string(first_line);
  }
  return message +
         "; clearing a row's cells leaves the row in the file: delete such rows and run again";
}

}  // namespace

// The spans refer to static arrays and stay valid for the whole run.
std::span<const ColumnMapping> ColumnMap(RespondentKind kind) {
  switch (kind) {
    case RespondentKind::kFaculty:
      return kFacultyColumns;
    case RespondentKind::kStudent:
      return kStudentColumns;
  }
  return {};
}

// Reads an optional sign and decimal digits. Empty text, a sign alone or a character that is no
// digit gives 0, so "+7" is 7 while "12a" and "1.5" are 0. A number beyond int64_t becomes the
// nearest limit, and what follows the digit that goes over is not looked at.
int64_t ParseSerialNumber(std::string_view cell) {
  if (cell.empty()) return 0;
  const bool negative = cell.front() == '-';
  if (cell.front() == '+' || cell.front() == '-') cell.remove_prefix(1);
  if (cell.empty()) return 0;
  // The magnitude may reach 2^63 for the most negative value.
  const uint64_t limit = negative ? uint64_t{1} << 63 : std::numeric_limits<int64_t>::max();
  uint64_t magnitude = 0;
  for (const char c : cell) {
    if (c < '0' || c > '9') return 0;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Asks whether magnitude * 10 + digit would pass the limit, without computing a sum that could
    // wrap. For a positive number at 922337203685477580, digit 7 gives a quotient of
    // 922337203685477580 and passes; digit 8 gives 922337203685477579, so the maximum is returned.
    if (magnitude > (limit - digit) / 10) {
      return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    magnitude = magnitude * 10 + digit;
  }
  // The negation is done unsigned because 2^63 has no positive int64_t: 0 - 2^63 is again 2^63,
  // which converts to the minimum.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

int64_t SystemClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

WorkRecords BuildWorkRecords(const Records& records, const HeaderIndex& header_index,
                             RespondentKind kind, WallClock clock) {
  WorkRecords result;
  result.rows_ = &records;
  result.column_map_ = ColumnMap(kind);
  // Every title is looked up once; rows are then read by position.
  for (const ColumnMapping& mapping : result.column_map_) {
    result.columns_.push_back(header_index.Find(mapping.header));
  }
  const std::optional<size_t> serial_column = header_index.Find(kSerialNumberHeader);
  result.serial_column_ = serial_column;

  const size_t rows = records.size() > 1 ? records.size() - 1 : 0;
  result.built_.reserve(rows);
  for (size_t ordinal = 1; ordinal <= rows; ++ordinal) {
    const RecordView row = records[ordinal];
    const std::string_view serial_cell = Cell(row, serial_column);
    // A row with a serial number is not empty: the rest of it is looked at
    // only when that cell is.
    if (serial_cell.empty() && IsEmptyRow(row) && result.empty_rows_++ == 0) {
      result.first_empty_row_ = ordinal;
    }
    int64_t serial = ParseSerialNumber(serial_cell);
    if (serial == 0) serial = static_cast<int64_t>(ordinal);
    result.built_.push_back({ordinal, serial, clock()});
  }
  return result;
}

std::optional<std::string_view> WorkRecords::PositionalSerialCell(size_t index) const {
  const Built& record = built_[index];
  const std::string_view cell = Cell((*rows_)[record.row], serial_column_);
  if (ParseSerialNumber(cell) != 0) return std::nullopt;
  return cell;
}

void WorkRecords::Encode(size_t first, size_t last, mongo::DocumentArena& out) const {
  for (size_t i = first; i < last; ++i) {
    const Built& record = built_[i];
    const RecordView row = (*rows_)[record.row];
    out.BeginDocument();
    AppendFixedFields(kFieldsBeforeCells, record.id, record.updated_at, out);
    for (size_t field = 0; field < column_map_.size(); ++field) {
      out.AppendUtf8(column_map_[field].field, Cell(row, columns_[field]));
    }
    AppendFixedFields(kFieldsAfterCells, record.id, record.updated_at, out);
    out.EndDocument();
  }
}

size_t WorkRecords::EmptyDocumentSize(int64_t id) const {
  size_t size = mongo::kDocumentFrameSize + FixedFieldsSize(kFieldsBeforeCells, id) +
                FixedFieldsSize(kFieldsAfterCells, id);
  for (const ColumnMapping& mapping : column_map_) size += mongo::Utf8ElementSize(mapping.field, 0);
  return size;
}

size_t WorkRecords::EncodedSize(size_t index) const {
  const Built& record = built_[index];
  const RecordView row = (*rows_)[record.row];
  size_t size = EmptyDocumentSize(record.id);
  // Each cell byte adds exactly one byte to the empty document, so the sum is the exact length.
  for (const std::optional<size_t>& column : columns_) size += Cell(row, column).size();
  return size;
}

// Goes through the records in file order and stops at the first that cannot be stored; within a
// record, encoding is checked before size.
base::Status CheckRecordsStorable(const WorkRecords& records) {
  // With no records there is nothing to check, and rows_ is not dereferenced.
  if (records.size() == 0) return {};
  const Records& rows = *records.rows_;
  const bool ascii = rows.ascii();  // then every cell is UTF-8
  // The stored columns in file order, so that the left-most bad cell of a
  // record is the one named.
  std::vector<std::pair<size_t, std::string_view>> stored;  // (column, title)
  for (size_t field = 0; field < records.column_map_.size(); ++field) {
    if (const std::optional<size_t> column = records.columns_[field]) {
      stored.emplace_back(*column, records.column_map_[field].header);
    }
  }
  std::sort(stored.begin(), stored.end());
  // A document holds no more cell bytes than its row has: a row that fits
  // with room for the widest fixed fields needs no exact count.
  const size_t widest_empty = records.EmptyDocumentSize(std::numeric_limits<int64_t>::max());

  for (size_t i = 0; i < records.size(); ++i) {
    const size_t row_index = records.built_[i].row;
    const RecordView row = rows[row_index];
    const std::string_view text = row.text();
    // Most exports, and most rows of the others, are ASCII.
    if (!ascii && !base::IsAscii(text)) {
      // Only stored columns are checked: a bad byte in a column that is not mapped does not stop
      // the run.
      for (const auto& [column, title] : stored) {
        const std::string_view cell = Cell(row, column);
        const size_t bad = base::FindInvalidUtf8(cell);
        if (bad == std::string_view::npos) continue;
        // The cell is a view into the record's text, so the distance between the two pointers is
        // the cell's offset; adding `bad` gives the byte's offset, from which Line finds its line.
        const size_t offset = static_cast<size_t>(cell.data() - text.data()) + bad;
        return base::Fail(NotUtf8Message(rows.Line(row_index, 0), rows.Line(row_index, offset),
                                         title, static_cast<unsigned char>(cell[bad])));
      }
    }
    if (widest_empty + text.size() > mongo::kMaxDocumentSize) {
      // The quick bound also counts cells that are not stored and white space that is trimmed, so
      // passing it proves nothing; only the exact length refuses the record.
      const size_t size = records.EncodedSize(i);
      if (size > mongo::kMaxDocumentSize) {
        return base::Fail(TooLargeMessage(rows.Line(row_index, 0), size));
      }
    }
  }
  return {};
}

base::Status CheckNoEmptyRows(const WorkRecords& records, std::string_view name) {
  if (records.empty_rows_ == 0) return {};
  return base::Fail(EmptyRowsMessage(name, records.rows_->Line(records.first_empty_row_, 0),
                                     records.empty_rows_));
}

base::Status CheckSerialNumbersUnique(const WorkRecords& records) {
  // Sorted by serial number and then by row, equal numbers sit side by side
  // with their first row first. Of all repeats, the one met first in file
  // order is the one whose second row comes earliest.
  std::vector<std::pair<int64_t, size_t>> by_serial(records.size());
  for (size_t i = 0; i < records.size(); ++i) by_serial[i] = {records.id(i), i + 1};
  std::sort(by_serial.begin(), by_serial.end());
  std::optional<std::pair<size_t, size_t>> first_repeat;  // (first row, repeating row)
  for (size_t i = 1; i < by_serial.size(); ++i) {
    if (by_serial[i].first != by_serial[i - 1].first) continue;
    const bool group_start = i == 1 || by_serial[i - 2].first != by_serial[i].first;
    if (group_start && (!first_repeat || by_serial[i].second < first_repeat->second)) {
      first_repeat = {by_serial[i - 1].second, by_serial[i].second};
    }
  }
  if (!first_repeat) return {};
  const auto [first_row, repeating_row] = *first_repeat;
  std::string message = "duplicate serial number " + std::to_string(records.id(first_row - 1)) +
                        " in data rows " + std::to_string(first_row) + " and " +
                        std::to_string(repeating_row);
  // Two numbers taken from positions differ, so at most one of the rows
  // took its number so.
  for (const size_t row : {first_row, repeating_row}) {
    if (const auto cell = records.PositionalSerialCell(row - 1)) {
      message += " (row " + std::to_string(row) + "'s SrNo " + base::Quote(*cell) +
                 " is not a serial number, so its position was used)";
    }
  }
  return base::Fail(message);
}

}  // namespace respondents

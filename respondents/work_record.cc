#include "respondents/work_record.h"

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

namespace respondents {

namespace {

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

// Bytes a record takes besides its cells: field names, types and lengths.
constexpr size_t kRecordOverheadBytes = 400;

}  // namespace

std::span<const ColumnMapping> ColumnMap(std::string_view kind) {
  if (kind == "faculty") return kFacultyColumns;
  return kStudentColumns;
}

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
    if (magnitude > (limit - digit) / 10) {
      return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    magnitude = magnitude * 10 + digit;
  }
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

int64_t SystemClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

WorkRecords BuildWorkRecords(const Records& records, const HeaderIndex& header_index,
                             std::string_view kind, WallClock clock) {
  const std::span<const ColumnMapping> column_map = ColumnMap(kind);
  // Look every title up once; rows are then read by position.
  std::vector<std::optional<size_t>> columns;
  columns.reserve(column_map.size());
  for (const ColumnMapping& mapping : column_map) {
    columns.push_back(header_index.Find(mapping.header));
  }
  const std::optional<size_t> serial_column = header_index.Find(kSerialNumberHeader);

  WorkRecords result;
  const size_t rows = records.size() > 1 ? records.size() - 1 : 0;
  const size_t cell_bytes_each = rows == 0 ? 0 : records.TextSize() / records.size();
  result.documents.Reserve(rows, kRecordOverheadBytes + cell_bytes_each);
  result.ids.reserve(rows);
  for (size_t ordinal = 1; ordinal <= rows; ++ordinal) {
    const RecordView row = records[ordinal];
    int64_t serial = ParseSerialNumber(Cell(row, serial_column));
    if (serial == 0) serial = static_cast<int64_t>(ordinal);

    mongo::DocumentArena& doc = result.documents;
    doc.BeginDocument();
    doc.AppendInteger("_id", serial);
    doc.AppendInteger("srNo", serial);
    for (size_t i = 0; i < column_map.size(); ++i) {
      doc.AppendUtf8(column_map[i].field, Cell(row, columns[i]));
    }
    doc.AppendUtf8("status", "pending");
    doc.AppendUtf8("claimedBy", "");
    doc.AppendNull("claimedAt");
    doc.AppendNull("doneAt");
    doc.AppendInteger("attempts", 0);
    doc.AppendUtf8("error", "");
    doc.AppendDateTime("updatedAt", clock());
    doc.EndDocument();
    result.ids.push_back(serial);
  }
  return result;
}

base::Status CheckSerialNumbersUnique(const WorkRecords& records) {
  std::unordered_map<int64_t, size_t> first_row;
  first_row.reserve(records.ids.size());
  for (size_t i = 0; i < records.ids.size(); ++i) {
    const auto [it, inserted] = first_row.try_emplace(records.ids[i], i + 1);
    if (!inserted) {
      return base::Fail("duplicate serial number " + std::to_string(records.ids[i]) +
                        " in data rows " + std::to_string(it->second) + " and " +
                        std::to_string(i + 1));
    }
  }
  return {};
}

}  // namespace respondents

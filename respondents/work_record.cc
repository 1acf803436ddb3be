#include "respondents/work_record.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <utility>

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
  WorkRecords result;
  result.rows_ = &records;
  result.column_map_ = ColumnMap(kind);
  // Every title is looked up once; rows are then read by position.
  for (const ColumnMapping& mapping : result.column_map_) {
    result.columns_.push_back(header_index.Find(mapping.header));
  }
  const std::optional<size_t> serial_column = header_index.Find(kSerialNumberHeader);

  const size_t rows = records.size() > 1 ? records.size() - 1 : 0;
  result.built_.reserve(rows);
  for (size_t ordinal = 1; ordinal <= rows; ++ordinal) {
    int64_t serial = ParseSerialNumber(Cell(records[ordinal], serial_column));
    if (serial == 0) serial = static_cast<int64_t>(ordinal);
    result.built_.push_back({ordinal, serial, clock()});
  }
  return result;
}

void WorkRecords::Encode(size_t first, size_t last, mongo::DocumentArena& out) const {
  for (size_t i = first; i < last; ++i) {
    const Built& record = built_[i];
    const RecordView row = (*rows_)[record.row];
    out.BeginDocument();
    out.AppendInteger("_id", record.id);
    out.AppendInteger("srNo", record.id);
    for (size_t field = 0; field < column_map_.size(); ++field) {
      out.AppendUtf8(column_map_[field].field, Cell(row, columns_[field]));
    }
    out.AppendUtf8("status", "pending");
    out.AppendUtf8("claimedBy", "");
    out.AppendNull("claimedAt");
    out.AppendNull("doneAt");
    out.AppendInteger("attempts", 0);
    out.AppendUtf8("error", "");
    out.AppendDateTime("updatedAt", record.updated_at);
    out.EndDocument();
  }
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
  return base::Fail("duplicate serial number " +
                    std::to_string(records.id(first_repeat->second - 1)) + " in data rows " +
                    std::to_string(first_repeat->first) + " and " +
                    std::to_string(first_repeat->second));
}

}  // namespace respondents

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
  std::unordered_map<int64_t, size_t> first_row;
  first_row.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const auto [it, inserted] = first_row.try_emplace(records.id(i), i + 1);
    if (!inserted) {
      return base::Fail("duplicate serial number " + std::to_string(records.id(i)) +
                        " in data rows " + std::to_string(it->second) + " and " +
                        std::to_string(i + 1));
    }
  }
  return {};
}

}  // namespace respondents

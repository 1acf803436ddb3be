/*
 * Looks for further header rows among records already in memory and answers with an error that
 * names their lines. CheckNoRepeatedHeader compares the data rows with the first record, while
 * CheckNoPlatformHeaderRows tests at most two of them, by IsImportIdRow and then IsDescriptionRow.
 * Cells are compared as trimmed views, and the records are not changed. The helpers that compare
 * two rows index one by the other's columns, so a data row has to be as wide as the header.
 */
#include "respondents/header_rows.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace respondents {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kSerialNumberHeader = "SrNo";
// What platforms write under a title to say what its column holds.
constexpr std::array<std::string_view, 3> kDescriptions = {"Response", "Open-Ended Response",
                                                           "Respondent ID"};
// Data rows a platform's extra header rows may take.
constexpr size_t kPlatformRows = 2;

// Field `column` of `row` trimmed, and without a byte-order mark in front
// when it is the first field.
std::string_view Title(RecordView row, size_t column) {
  std::string_view text = TrimSpace(row[column]);
  if (column == 0 && text.starts_with(kByteOrderMark)) {
    // The mark is not white space and stops the first trim, so spaces behind it need a second one:
    // the mark followed by " SrNo" becomes "SrNo".
    text = TrimSpace(text.substr(kByteOrderMark.size()));
  }
  return text;
}

bool RepeatsHeader(RecordView header, RecordView row) {
  for (size_t column = 0; column < header.size(); ++column) {
    if (Title(row, column) != Title(header, column)) return false;
  }
  return true;
}

std::string Lines(size_t first, size_t second) {
  return "lines " + std::to_string(first) + " and " + std::to_string(second);
}

// Whether `text` is a JSON string, which it starts with; moves past it.
bool SkipJsonString(std::string_view& text, std::string_view* value) {
  if (text.empty() || text[0] != '"') return false;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;  // the escaped character, whatever it is
    } else if (text[i] == '"') {
      // The value is the raw text between the quotes, with escapes left as written. For "ab":"c"
      // the closing quote of the key is at i = 3, the value is the 2 bytes from position 1, and
      // :"c" remains.
      if (value != nullptr) *value = text.substr(1, i - 1);
      text.remove_prefix(i + 1);
      return true;
    } else if (static_cast<unsigned char>(text[i]) < 0x20) {
      // JSON allows no bare control character in a string. Without the cast, UTF-8 bytes from 0x80
      // up would be negative where char is signed, and would be turned down here too.
      return false;
    }
  }
  return false;
}

void SkipJsonSpace(std::string_view& text) {
  while (!text.empty() &&
         (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r')) {
    text.remove_prefix(1);
  }
}

// Whether `cell` is a flat JSON object of string members, one of them
// "ImportId", as Qualtrics writes under each title.
bool IsImportId(std::string_view cell) {
  if (!cell.starts_with('{') || !cell.ends_with('}')) return false;
  // A cell that passed the test above has at least two characters, so the size cannot wrap. "{}"
  // leaves an empty text, skips the loop and is no import id.
  std::string_view text = cell.substr(1, cell.size() - 2);
  bool import_id = false;
  SkipJsonSpace(text);
  while (!text.empty()) {
    std::string_view key;
    if (!SkipJsonString(text, &key)) return false;
    SkipJsonSpace(text);
    if (text.empty() || text[0] != ':') return false;
    text.remove_prefix(1);
    SkipJsonSpace(text);
    if (!SkipJsonString(text, nullptr)) return false;
    import_id = import_id || key == "ImportId";
    SkipJsonSpace(text);
    if (text.empty()) break;
    if (text[0] != ',') return false;
    text.remove_prefix(1);
    SkipJsonSpace(text);
    if (text.empty()) return false;  // a trailing ','
  }
  return import_id;
}

bool IsImportIdRow(RecordView row) {
  size_t ids = 0;
  for (size_t column = 0; column < row.size(); ++column) {
    const std::string_view cell = TrimSpace(row[column]);
    if (cell.empty()) continue;
    // One other cell settles it: a row "1,Ann" is turned down at "1".
    if (!IsImportId(cell)) return false;
    ++ids;
  }
  return ids >= 2;
}

bool IsNumber(std::string_view cell) {
  if (cell.starts_with('+') || cell.starts_with('-')) cell.remove_prefix(1);
  // all_of holds for an empty range, so the emptiness test is what turns down "" and a lone sign.
  // "-5" passes, "7.0" does not.
  return !cell.empty() && std::ranges::all_of(cell, [](char c) { return c >= '0' && c <= '9'; });
}

bool IsDescriptionRow(RecordView header, RecordView row, const HeaderIndex& index) {
  // Without a "SrNo" column Cell gives "", which is no number, so the other cells decide.
  if (IsNumber(Cell(row, index, kSerialNumberHeader)) || RepeatsHeader(header, row)) return false;
  size_t descriptions = 0;
  for (size_t column = 0; column < row.size(); ++column) {
    const std::string_view cell = TrimSpace(row[column]);
    if (cell.empty()) continue;
    if (cell != Title(header, column) &&
        std::ranges::find(kDescriptions, cell) == kDescriptions.end()) {
      return false;
    }
    ++descriptions;
  }
  // Under SrNo,First Name,Email,Q1,Q2 the row ",First Name,Email,Response,Response" counts 4 and
  // is a description row; ",Response,,," counts 1 and passes as a respondent.
  return descriptions >= 2;
}

}  // namespace

base::Status CheckNoRepeatedHeader(const Records& records, std::string_view name) {
  if (records.size() < 2) return {};
  const RecordView header = records[0];
  const std::string_view first_title = Title(header, 0);
  size_t repeats = 0;
  size_t first = 0;
  for (size_t record = 1; record < records.size(); ++record) {
    const RecordView row = records[record];
    // Most rows differ in their first cell, a serial number.
    if (Title(row, 0) != first_title || !RepeatsHeader(header, row)) continue;
    if (repeats++ == 0) first = record;
  }
  if (repeats == 0) return {};
  const std::string line = std::to_string(records.Line(first, 0));
  std::string message(name);
  if (repeats == 1) {
    message += ": line " + line +
               " repeats the header row (two exports joined into one file?); keep the first "
               "header row, delete the other and run again";
  } else {
    message += ": " + std::to_string(repeats) + " rows repeat the header row, the first on line " +
               line +
               " (exports joined into one file?); keep the first header row, delete the others "
               "and run again";
  }
  return base::Fail(message);
}

base::Status CheckNoPlatformHeaderRows(const Records& records, const HeaderIndex& index,
                                       std::string_view name) {
  if (records.size() < 2) return {};
  const RecordView header = records[0];
  // The header is record 0, so the loop sees records 1 and 2, or just 1 in a file with a single
  // data row.
  const size_t last = std::min(records.size(), kPlatformRows + 1);
  for (size_t record = 1; record < last; ++record) {
    const RecordView row = records[record];
    if (IsImportIdRow(row)) {
      const size_t line = records.Line(record, 0);
      if (record == 1) {
        return base::Fail(std::string(name) + ": the row on line " + std::to_string(line) +
                          " holds Qualtrics' import ids, not a respondent; export the responses "
                          "without them, or delete that line, and run again");
      }
      return base::Fail(std::string(name) + ": the rows on " +
                        Lines(records.Line(record - 1, 0), line) +
                        " are Qualtrics' extra header rows (the questions' text and their import "
                        "ids), not respondents; export the responses without them, or delete "
                        "those lines, and run again");
    }
    if (IsDescriptionRow(header, row, index)) {
      return base::Fail(std::string(name) + ": the row on line " +
                        std::to_string(records.Line(record, 0)) +
                        " says what each column holds, as a survey platform's second header row "
                        "does, not a respondent; export the responses with one header row, or "
                        "delete that line, and run again");
    }
  }
  return {};
}

}  // namespace respondents

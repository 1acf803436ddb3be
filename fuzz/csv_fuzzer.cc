// libFuzzer target for the CSV reader and the header lookup on its records.
//
// The first byte of the input picks how the bytes after it are handed to the
// reader, so that chunk boundaries fall everywhere:
//   0x00-0xBF  chunks of byte + 1 bytes (1 to 192);
//   0xC0-0xFF  with the next byte as well, chunks of
//              1 + ((byte & 0x3F) << 8 | next) bytes (1 to 16384).
// The rest is the CSV text.
//
// Checks:
// - on success every record is width() fields wide, the two ways of
//   reaching a field agree, a record's text() is its fields back to back,
//   and ascii() tells whether every field byte is ASCII;
// - the same text read in chunks of 4096, and read from a source that mixes
//   chunk sizes with empty reads, gives the same records or the same error;
// - the result matches a plain whole-text reading of the dialect written out
//   below (records, or the exact error text);
// - the same readings agree on the line of each record and on the first byte
//   that is not UTF-8 in each field and its line (base::FindInvalidUtf8 and
//   Records::Line against a byte-by-byte check of the well-formed sequences
//   as the whole-text reading places them);
// - HeaderIndex and Cell on every row agree with TrimSpace on the raw fields,
//   and a trimmed cell holds the same first bad byte as its field;
// - TrimSpace returns a piece of its argument, removes exactly the Unicode
//   white space at either end and is idempotent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.h"
#include "base/utf8.h"
#include "respondents/csv_reader.h"
#include "respondents/header_index.h"
#include "respondents/testing/test_sources.h"

namespace {

using base::ByteSource;
using base::ReadResult;
using respondents::Records;
using Rows = std::vector<std::vector<std::string>>;

[[noreturn]] void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "csv_fuzzer: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// Lines are compared for this many records, and bad bytes for this many
// fields: finding a line takes time in proportion to the text before it.
constexpr size_t kMaxLineChecks = 16;

// A reading boiled down to what can be compared.
struct Outcome {
  bool ok = false;
  Rows rows;
  std::string error;
  std::vector<size_t> record_lines;  // of the first kMaxLineChecks records
  // "record R field C: byte 0xHH on line L" for the first kMaxLineChecks
  // fields that are not UTF-8.
  std::vector<std::string> bad_bytes;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// A field made readable and short enough to print.
std::string Show(std::string_view field) {
  std::string out = "<";
  for (const char c : field.substr(0, 120)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  return out + (field.size() > 120 ? "...>" : ">");
}

std::string BadByte(size_t record, size_t field, unsigned char byte, size_t line) {
  char text[96];
  std::snprintf(text, sizeof text, "record %zu field %zu: byte 0x%02X on line %zu", record, field,
                byte, line);
  return text;
}

// The offset of the first byte that does not begin a well-formed UTF-8
// sequence (the table of well-formed byte sequences of the Unicode
// standard), or npos; written apart from base/utf8 to check it.
size_t FirstIllFormed(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b == 0xE0) {
      length = 3, low = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      length = 3;
    } else if (b == 0xED) {
      length = 3, high = 0x9F;
    } else if (b == 0xF0) {
      length = 4, low = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
      length = 4;
    } else if (b == 0xF4) {
      length = 4, high = 0x8F;
    } else {
      return i;
    }
    if (i + length > n || p[i + 1] < low || p[i + 1] > high) return i;
    for (size_t k = 2; k < length; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return i;
    }
    i += length;
  }
  return std::string_view::npos;
}

// Where two readings part, told briefly.
std::string Difference(const Outcome& a, const Outcome& b) {
  auto summary = [](const Outcome& o) {
    return o.ok ? std::to_string(o.rows.size()) + " records" : "error: " + o.error;
  };
  std::string out = summary(a) + "\n  versus " + summary(b) + "\n";
  if (a.record_lines != b.record_lines) out += "record lines differ\n";
  for (size_t k = 0; k < std::max(a.bad_bytes.size(), b.bad_bytes.size()); ++k) {
    const std::string none = "(none)";
    const std::string& x = k < a.bad_bytes.size() ? a.bad_bytes[k] : none;
    const std::string& y = k < b.bad_bytes.size() ? b.bad_bytes[k] : none;
    if (x != y) return out + "bad bytes part at " + x + "\n  versus " + y + "\n";
  }
  if (!a.ok || !b.ok) return out;
  for (size_t r = 0; r < std::min(a.rows.size(), b.rows.size()); ++r) {
    if (a.rows[r] == b.rows[r]) continue;
    out += "first differing record " + std::to_string(r) + ":\n ";
    for (const auto& field : a.rows[r]) out += " " + Show(field);
    out += "\n  versus\n ";
    for (const auto& field : b.rows[r]) out += " " + Show(field);
    return out + "\n";
  }
  return out;
}

// Copies a table out, checking its shape on the way.
Outcome ToOutcome(const std::expected<Records, base::Error>& records) {
  Outcome outcome;
  if (!records) {
    outcome.error = records.error().message;
    return outcome;
  }
  outcome.ok = true;
  // NOLINTNEXTLINE(readability-container-size-empty): empty() is under test here.
  if (records->empty() != (records->size() == 0)) Fail("empty() disagrees with size()");
  if ((records->width() == 0) != records->empty()) Fail("width is 0 exactly when empty");
  size_t text_size = 0;
  bool all_ascii = true;
  for (size_t r = 0; r < records->size(); ++r) {
    const respondents::RecordView view = (*records)[r];
    if (view.size() != records->width()) Fail("record width differs from table width");
    const std::string_view record_text = view.text();
    if (r < kMaxLineChecks) outcome.record_lines.push_back(records->Line(r, 0));
    bool ascii = true;
    size_t at = 0;  // where the next field starts in the record's text
    std::vector<std::string> row;
    for (size_t c = 0; c < view.size(); ++c) {
      if (view[c] != records->Field(r, c)) Fail("view and Field disagree");
      if (view[c].data() != record_text.data() + at) Fail("a field is not where text() has it");
      at += view[c].size();
      text_size += view[c].size();
      ascii = ascii && std::ranges::all_of(
                           view[c], [](char b) { return static_cast<unsigned char>(b) < 0x80; });
      const size_t bad = base::FindInvalidUtf8(view[c]);
      if (bad != std::string_view::npos && outcome.bad_bytes.size() < kMaxLineChecks) {
        const size_t offset = static_cast<size_t>(view[c].data() - record_text.data()) + bad;
        outcome.bad_bytes.push_back(
            BadByte(r, c, static_cast<unsigned char>(view[c][bad]), records->Line(r, offset)));
      }
      row.emplace_back(view[c]);
    }
    if (at != record_text.size()) Fail("the record's text is not its fields back to back");
    if (base::IsAscii(record_text) != ascii) Fail("IsAscii is wrong", record_text);
    all_ascii = all_ascii && ascii;
    outcome.rows.push_back(std::move(row));
  }
  if (text_size != records->TextSize()) Fail("field bytes do not add up to TextSize()");
  // Every input byte but the byte-order mark that is not ASCII lands in a field.
  if (records->ascii() != all_ascii) Fail("ascii() is wrong");
  return outcome;
}

// Hands out the text in a repeating pattern of chunk sizes that includes
// empty reads, and reports the end only in a read of its own.
respondents::testing::PatternSource UnevenSource(std::string_view text, size_t chunk_size) {
  return {text, {chunk_size, 0, 1, 0, 0, chunk_size / 2 + 3, 2}};
}

// The dialect read from the whole text at once, by its rules as written in
// csv_reader.h rather than by the reader's streaming state machine.
Outcome ReadWhole(std::string_view input) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
  constexpr std::string_view kQuoteError = "extraneous or missing \" in quoted-field";
  if (input.substr(0, kBom.size()) == kBom) input.remove_prefix(kBom.size());
  // CR LF reads as LF, and a CR that ends the input is dropped; columns count
  // what is left.
  std::string s;
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\r' && (i + 1 == input.size() || input[i + 1] == '\n')) continue;
    s.push_back(input[i]);
  }

  Outcome out;
  const size_t n = s.size();
  size_t i = 0, line = 1, col = 1, record_line = 0;
  size_t width = 0;
  auto advance = [&] {
    if (s[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
    ++i;
  };
  auto parse_error = [&](size_t at_line, size_t at_col, std::string_view what) {
    out.rows.clear();  // an error leaves no records
    out.record_lines.clear();
    out.bad_bytes.clear();
    out.error.clear();
    if (at_line != record_line) out.error = "record on line " + std::to_string(record_line) + "; ";
    out.error += "parse error on line " + std::to_string(at_line) + ", column " +
                 std::to_string(at_col) + ": " + std::string(what);
    return out;
  };

  while (true) {
    while (i < n && s[i] == '\n') advance();
    if (i == n) break;
    record_line = line;
    std::vector<std::string> row;
    bool record_done = false;
    while (!record_done) {
      std::string field;
      std::vector<size_t> field_lines;  // the line of each byte of the field
      if (s[i] == '"') {
        advance();
        while (true) {
          if (i == n) {
            // Just past the last byte of the input, on that byte's line.
            if (s[n - 1] == '\n') {
              size_t last_line_len = 0;
              for (size_t k = n - 1; k > 0 && s[k - 1] != '\n'; --k) ++last_line_len;
              return parse_error(line - 1, last_line_len + 2, kQuoteError);
            }
            return parse_error(line, col, kQuoteError);
          }
          if (s[i] == '"') {
            if (i + 1 < n && s[i + 1] == '"') {
              field.push_back('"');
              field_lines.push_back(line);
              advance();
              advance();
              continue;
            }
            advance();
            break;
          }
          field.push_back(s[i]);
          field_lines.push_back(line);
          advance();
        }
        if (i < n && s[i] != ',' && s[i] != '\n') return parse_error(line, col - 1, kQuoteError);
      } else {
        while (i < n && s[i] != ',' && s[i] != '\n') {
          if (s[i] == '"') return parse_error(line, col, kBareQuote);
          field.push_back(s[i]);
          field_lines.push_back(line);
          advance();
        }
      }
      if (const size_t bad = FirstIllFormed(field);
          bad != std::string_view::npos && out.bad_bytes.size() < kMaxLineChecks) {
        out.bad_bytes.push_back(BadByte(out.rows.size(), row.size(),
                                        static_cast<unsigned char>(field[bad]), field_lines[bad]));
      }
      row.push_back(std::move(field));
      if (i == n) {
        record_done = true;
      } else if (s[i] == '\n') {
        advance();
        record_done = true;
      } else {  // ','
        advance();
        if (i == n) {
          row.emplace_back();
          record_done = true;
        }
      }
    }
    if (width == 0) width = row.size();
    if (row.size() != width) {
      out.rows.clear();
      out.record_lines.clear();
      out.bad_bytes.clear();
      out.error = "record on line " + std::to_string(record_line) + ": wrong number of fields";
      return out;
    }
    if (out.rows.size() < kMaxLineChecks) out.record_lines.push_back(record_line);
    out.rows.push_back(std::move(row));
  }
  out.ok = true;
  return out;
}

// UTF-8 encodings of the Unicode White_Space code points.
constexpr std::string_view kSpaces[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

bool IsAllSpace(std::string_view text) {
  while (!text.empty()) {
    bool found = false;
    for (const std::string_view space : kSpaces) {
      if (text.substr(0, space.size()) == space) {
        text.remove_prefix(space.size());
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool StartsWithSpace(std::string_view text) {
  return std::ranges::any_of(
      kSpaces, [&](std::string_view space) { return text.substr(0, space.size()) == space; });
}

bool EndsWithSpace(std::string_view text) {
  return std::ranges::any_of(kSpaces, [&](std::string_view space) {
    return text.size() >= space.size() && text.substr(text.size() - space.size()) == space;
  });
}

std::string_view CheckedTrim(std::string_view text) {
  const std::string_view trimmed = respondents::TrimSpace(text);
  if (trimmed.data() < text.data() || trimmed.data() + trimmed.size() > text.data() + text.size()) {
    Fail("TrimSpace returned bytes outside its argument", text);
  }
  if (trimmed.empty()) {
    if (!IsAllSpace(text)) Fail("TrimSpace emptied text that is not all space", text);
    return trimmed;
  }
  const size_t front = static_cast<size_t>(trimmed.data() - text.data());
  const size_t back = text.size() - front - trimmed.size();
  if (!IsAllSpace(text.substr(0, front))) Fail("TrimSpace removed more than space", text);
  if (!IsAllSpace(text.substr(front + trimmed.size(), back))) {
    Fail("TrimSpace removed more than space", text);
  }
  if (StartsWithSpace(trimmed) || EndsWithSpace(trimmed)) Fail("TrimSpace left space", text);
  const std::string_view again = respondents::TrimSpace(trimmed);
  if (again.data() != trimmed.data() || again.size() != trimmed.size()) {
    Fail("TrimSpace is not idempotent", text);
  }
  return trimmed;
}

void CheckHeaderLookup(const Records& records) {
  if (records.empty()) return;
  const respondents::RecordView header = records[0];
  const respondents::HeaderIndex index(header);
  std::map<std::string, size_t, std::less<>> last_column;
  for (size_t c = 0; c < header.size(); ++c) last_column[std::string(CheckedTrim(header[c]))] = c;
  for (const auto& [title, column] : last_column) {
    if (index.Find(title) != column) Fail("Find misses the right-most column of a title", title);
  }
  for (size_t c = 0; c < header.size(); ++c) {
    const std::string raw(header[c]);
    if (!last_column.contains(raw) && index.Find(raw)) Fail("Find matched an untrimmed title", raw);
  }
  if (!last_column.contains("") && index.Find("")) Fail("Find matched an absent empty title");

  for (size_t r = 0; r < records.size(); ++r) {
    const respondents::RecordView row = records[r];
    if (!respondents::Cell(row, std::nullopt).empty()) Fail("Cell without a column is not empty");
    if (!respondents::Cell(row, row.size()).empty()) Fail("Cell past the row is not empty");
    for (size_t c = 0; c < row.size(); ++c) {
      const std::string_view cell = respondents::Cell(row, c);
      if (cell != CheckedTrim(row[c])) Fail("Cell is not the trimmed field");
      // Trimming removes only whole code points, so the stored cell holds the
      // field's first bad byte, if any, at the same place.
      const size_t in_field = base::FindInvalidUtf8(row[c]);
      const size_t in_cell = base::FindInvalidUtf8(cell);
      if ((in_field == std::string_view::npos) != (in_cell == std::string_view::npos) ||
          (in_cell != std::string_view::npos &&
           cell.data() + in_cell != row[c].data() + in_field)) {
        Fail("the trimmed cell and its field disagree on the first bad byte", row[c]);
      }
    }
    for (const auto& [title, column] : last_column) {
      if (respondents::Cell(row, index, title) != respondents::TrimSpace(row[column])) {
        Fail("Cell by title is not the trimmed field", title);
      }
    }
  }
}

std::expected<Records, base::Error> ReadAll(ByteSource&& source) {
  return respondents::ReadRecords(source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk_size = size_t{data[0]} + 1;
  size_t skip = 1;
  if (data[0] >= 0xC0) {
    if (size < 2) return 0;
    chunk_size = 1 + ((size_t{data[0]} & 0x3F) << 8 | data[1]);
    skip = 2;
  }
  const std::string_view text(reinterpret_cast<const char*>(data) + skip, size - skip);

  const auto records = ReadAll(base::StringSource(text, chunk_size));
  const Outcome outcome = ToOutcome(records);
  const Outcome whole_buffers = ToOutcome(ReadAll(base::StringSource(text, 4096)));
  if (outcome != whole_buffers) {
    Fail("chunk size changed the result (versus chunks of 4096)",
         Difference(outcome, whole_buffers));
  }
  const Outcome uneven = ToOutcome(ReadAll(UnevenSource(text, chunk_size)));
  if (outcome != uneven) {
    Fail("uneven reads changed the result (versus read unevenly)", Difference(outcome, uneven));
  }
  const Outcome expected = ReadWhole(text);
  if (outcome != expected) {
    Fail("result differs from the whole-text reading (versus that reading)",
         Difference(outcome, expected));
  }

  CheckedTrim(text);
  if (records) CheckHeaderLookup(*records);
  return 0;
}

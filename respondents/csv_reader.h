// CSV reading: ReadRecords turns the bytes of a ByteSource into a table of
// records, or fails with the first error found (and then returns no records).
//
// The dialect is RFC 4180 read byte by byte, with no encoding detection:
// - A UTF-8 byte-order mark at offset 0 is skipped; column numbers on line 1
//   count from after it. Other bytes, valid UTF-8 or not, pass unchanged.
// - A line ends at LF. CR LF reads as LF everywhere (also inside quotes); a
//   CR at the very end of the input is dropped; any other CR is data.
// - Empty lines before a record are skipped (a line of spaces is a record).
// - Fields are separated by ","; a trailing "," adds an empty field.
// - A field is quoted only if its first byte is '"'. A quoted field may span
//   lines, and "" inside it stands for one '"'; after its closing quote only
//   "," or the end of the line may follow. An unquoted field holds no '"'.
// - The first record fixes the number of fields for all others.
// - No spaces are removed.
// Lines count from 1 (skipped and continuation lines included); columns count
// bytes from 1 within a line. Error texts name the line the record starts on
// when the fault lies on a later line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_source.h"
#include "base/error.h"

namespace respondents {

// ReadRecords never asks a source for more than this many bytes at a time.
inline constexpr size_t kInputBufferSize = 4096;

class Records;

// Reads `source` to its end. Errors of the source pass through unchanged.
[[nodiscard]] std::expected<Records, base::Error> ReadRecords(base::ByteSource& source);

// One record of a Records table; valid while the table lives and is unchanged.
class RecordView {
 public:
  // Fields in the record (the table's width).
  size_t size() const { return width_; }

  // The field at `column`, which must be below size().
  std::string_view operator[](size_t column) const {
    const uint32_t begin = column == 0 ? 0 : ends_[column - 1];
    return std::string_view(text_ + begin, ends_[column] - begin);
  }

  // All fields back to back; every field is a piece of it.
  std::string_view text() const { return std::string_view(text_, ends_[width_ - 1]); }

 private:
  friend class Records;
  RecordView(const char* text, const uint32_t* ends, size_t width)
      : text_(text), ends_(ends), width_(width) {}

  const char* text_;      // the record's first byte
  const uint32_t* ends_;  // the end of each field, counted from text_
  size_t width_;
};

class Records {
 public:
  Records() = default;

  // Records, the header row included; 0 when the input held none.
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Fields per record; 0 when there are no records.
  size_t width() const { return width_; }

  // The record at `record`, which must be below size().
  RecordView operator[](size_t record) const {
    return RecordView(text_.data() + starts_[record], ends_.data() + record * width_, width_);
  }

  // Bytes of all fields together.
  size_t TextSize() const { return text_.size(); }

  // Whether every byte of every field is below 0x80 (and so UTF-8); found
  // while reading, when the bytes are at hand.
  bool ascii() const { return ascii_; }

  // Field `column` of record `record`; both must be in range.
  std::string_view Field(size_t record, size_t column) const { return (*this)[record][column]; }

  // The line (from 1, as errors count them) that holds byte `offset` of
  // record `record`'s text(); `offset` may be text().size(). A record
  // spanning lines keeps its line breaks as LF, so the line is the record's
  // first line plus the LFs before the byte. Takes time in proportion to
  // the text before the record: meant for error messages.
  size_t Line(size_t record, size_t offset) const;

 private:
  friend std::expected<Records, base::Error> ReadRecords(base::ByteSource& source);

  std::string text_;
  // Where each record's bytes start in text_, and where each field ends,
  // counted from its record's start (row by row over the whole table): four
  // bytes a field, as fields are often shorter than eight.
  std::vector<size_t> starts_;
  std::vector<uint32_t> ends_;
  // Empty lines skipped before record .first, counted from the start of the
  // input; an entry only where the count grows, so most files need none.
  std::vector<std::pair<size_t, size_t>> skipped_lines_;
  size_t width_ = 0;
  size_t size_ = 0;
  bool ascii_ = true;
};

}  // namespace respondents

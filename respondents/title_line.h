// The column titles of a file that has a line above them, such as a
// report's title ("Faculty survey export 2026") that a spreadsheet or a
// platform's report writes over the table.
//
// Such a file fails the header row's checks (its first row names none of the
// kind's titles), or the reader itself on line 2, as the title line has
// fewer fields than the header row; neither says where the titles are. The
// file's first lines are read again here, each on its own, to name the line
// that holds them.
//
// FirstLines is a ByteSource that hands on the bytes of another source
// unchanged and keeps the first kTitleSearchLines lines of them (at most
// kFirstLinesLimit bytes), for the check.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/byte_source.h"
#include "base/error.h"
#include "respondents/respondent_kind.h"

namespace respondents {

// The lines in which the column titles are looked for, the first included.
inline constexpr size_t kTitleSearchLines = 5;
// The most bytes FirstLines keeps: lines longer than that are cut.
inline constexpr size_t kFirstLinesLimit = size_t{1} << 20;

class FirstLines final : public base::ByteSource {
 public:
  // `source` must outlive this object.
  explicit FirstLines(base::ByteSource& source) : source_(source) {}

  [[nodiscard]] std::expected<base::ReadResult, base::Error> Read(std::span<char> buffer) override;
  std::optional<size_t> SizeHint() const override { return source_.SizeHint(); }

  // The bytes handed on so far, up to the end of line kTitleSearchLines
  // (its LF included) or kFirstLinesLimit bytes; valid until the next Read.
  std::string_view Bytes() const { return kept_; }

 private:
  base::ByteSource& source_;
  std::string kept_;
  size_t lines_ = 0;  // LFs kept
  bool full_ = false;
};

// Fails when the first non-empty line of `start` (the input's first bytes,
// such as FirstLines' Bytes()) names none of `kind`'s mapped titles and a
// later one of its first kTitleSearchLines lines does, read as a CSV record
// on its own: the message names that line, counted from 1,
//   "NAME: its column titles are on line 2, not on the first line; delete
//   the line above them and run again"
// A UTF-8 byte-order mark at the start is passed over, CR LF ends a line as
// LF does, and a line that does not read as one record names nothing.
[[nodiscard]] base::Status CheckTitlesOnFirstLine(std::string_view start, RespondentKind kind,
                                                  std::string_view name);

}  // namespace respondents

// HeaderLineEndCheck: refuses a CSV file whose header row holds a carriage
// return (CR) that no line feed (LF) follows.
//
// Spreadsheets still offer to save "CSV (Macintosh)", whose lines end in a
// lone CR. The CSV reader takes a lone CR for data, so such a file reads as
// one long header row and loads nothing, after the collection has been
// emptied; this check refuses it before anything is done with it.
//
// The check is a ByteSource that hands on the bytes of another source
// unchanged and follows the header row as the CSV reader reads it: a UTF-8
// byte-order mark at the start and empty lines before the row are passed
// over, CR LF is a line end, and a quoted field may span lines. A CR that no
// LF follows anywhere in that row makes the read fail, inside a quoted title
// too: a file that breaks a title's lines with a lone CR breaks its rows so
// as well, and no column the tool reads has one in its title. The message
// reads
//   "NAME: its lines end in a lone carriage return (CR); save the file with
//   LF or CR LF line ends and run again"
// and the read fails again on every later call. A CR at the very end of the
// input is dropped by the reader and passes. Data rows are not looked at: a
// CR inside them stays data, as the reader reads it.
//
// Where the reader itself fails inside the header row (a '"' inside an
// unquoted field, a byte other than '"', ',' or a line end after a closing
// quote), the bytes after that point are not looked at either: the reader's
// error comes first in the file and is the one reported, however the input
// is cut into reads. So a second byte-order mark before a quoted first
// title (an unquoted field of the mark's bytes, then a bare '"') is the
// reader's "bare \" in non-quoted-field" on line 1, even when a lone CR
// follows in a later title.
//
// The check keeps the header row's bytes as it follows them, so that a
// file the reader fails on further down can still be judged by its header
// row (an export with another separator often fails on the first comma or
// quote in a cell).
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/byte_source.h"
#include "base/error.h"

namespace respondents {

class HeaderLineEndCheck final : public base::ByteSource {
 public:
  // `source` must outlive the check; `name` names the input in the message
  // (for a file, its path as given).
  HeaderLineEndCheck(base::ByteSource& source, std::string name);

  [[nodiscard]] std::expected<base::ReadResult, base::Error> Read(std::span<char> buffer) override;
  std::optional<size_t> SizeHint() const override { return source_.SizeHint(); }

  // The bytes of the header row, from its first byte (after the byte-order
  // mark and empty lines) to its line end, once the row has ended or the
  // input has; none before that, after a lone CR, where the reader fails
  // inside the row, or when the source failed.
  std::optional<std::string_view> HeaderRow() const;

 private:
  enum class State {
    kBeforeHeader,   // empty lines are passed over here
    kFieldStart,     // at the start of a header field
    kUnquoted,       // inside an unquoted header field
    kQuoted,         // inside a quoted header field
    kQuoteInQuoted,  // just after a '"' inside a quoted header field
    kDone,           // the header row has ended, or a lone CR was found
    kReaderFails,    // the reader fails at the last byte followed
  };

  // Looks at the next bytes of the input; false on a lone CR.
  bool Inspect(std::string_view bytes, bool end);
  // Follows the bytes after the byte-order mark; false on a lone CR.
  bool Follow(std::string_view bytes);
  // Moves on by one byte other than CR, a CR LF counting as the LF.
  void Step(char c);
  std::unexpected<base::Error> Refusal() const;

  base::ByteSource& source_;
  std::string name_;
  State state_ = State::kBeforeHeader;
  bool refused_ = false;
  // The first three bytes, held until it is known whether they are a
  // byte-order mark.
  std::string start_;
  bool start_known_ = false;
  bool pending_cr_ = false;  // the bytes so far end in a CR
  bool source_failed_ = false;
  std::string header_row_;  // bytes of the header row followed so far
};

}  // namespace respondents

// FileSignatureCheck: refuses input that is plainly not CSV text, known by
// its first bytes, before anything else looks at them.
//
// Asked for "CSV", spreadsheets and editors also offer formats whose bytes
// the CSV reader would take for text and fail on with a message about line
// ends, field counts or quotes, none of which leads to the fix. Each of them
// opens with bytes that no CSV text starts with:
//   FF FE 00 00 or 00 00 FE FF  UTF-32 byte-order mark
//   FF FE or FE FF              UTF-16 byte-order mark ("Unicode Text")
//   1F 8B                       gzip
//   50 4B 03 04, 50 4B 05 06    zip archive: .xlsx, .ods and .numbers are
//   D0 CF 11 E0 A1 B1 1A E1     OLE compound file: .xls
// A UTF-8 byte-order mark is CSV text; the reader skips it.
//
// The check is a ByteSource that holds back the first kSignatureSize bytes
// of another source (all of it when it is shorter), then either hands them
// on with the rest unchanged or fails with a message that opens with the
// input's name, says what the input is and what to do:
//   "NAME: UTF-16 text; save it as CSV UTF-8 and run again"
// and fails again on every later call. A read of the source that brings no
// bytes and no end is passed on as such, and errors of the source pass
// through unchanged.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/byte_source.h"
#include "base/error.h"

namespace respondents {

// The most bytes a signature takes (the compound file's).
inline constexpr size_t kSignatureSize = 8;

// The refusal of input that opens with `start` (its first bytes, at least
// kSignatureSize of them unless the input is shorter), or nothing when it
// may be CSV text.
std::optional<std::string> SignatureRefusal(std::string_view start, std::string_view name);

class FileSignatureCheck final : public base::ByteSource {
 public:
  // `source` must outlive the check; `name` names the input in the message
  // (for a file, its path as given).
  FileSignatureCheck(base::ByteSource& source, std::string name);

  [[nodiscard]] std::expected<base::ReadResult, base::Error> Read(std::span<char> buffer) override;
  std::optional<size_t> SizeHint() const override { return source_.SizeHint(); }

 private:
  base::ByteSource& source_;
  std::string name_;
  std::string start_;     // the bytes held back until the start is known
  size_t handed_on_ = 0;  // of start_
  bool start_known_ = false;
  bool source_ended_ = false;
  std::optional<std::string> refusal_;
};

}  // namespace respondents

// Header lookup: finds a column by its header title and reads cells trimmed.
//
// Header titles are trimmed of Unicode white space before they are indexed,
// so " SrNo " answers to "SrNo"; the name asked for is matched exactly, case
// included. When two titles trim to the same name the right-most one wins.
// Cells are trimmed the same way, whether or not they were quoted.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "respondents/csv_reader.h"

namespace respondents {

// `text` without the Unicode White_Space code points (UTF-8) at either end.
// A byte that is not valid UTF-8 is not white space.
std::string_view TrimSpace(std::string_view text);

class HeaderIndex {
 public:
  HeaderIndex() = default;
  explicit HeaderIndex(RecordView header);

  // The 0-based column titled `name`, if any.
  std::optional<size_t> Find(std::string_view name) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> columns_;
};

// The trimmed field of `row` at `column`; "" when there is no such column or
// the row is too short for it.
std::string_view Cell(RecordView row, std::optional<size_t> column);

// The trimmed field of `row` under the title `name`; "" when no column has that
// title or the row is too short for it.
std::string_view Cell(RecordView row, const HeaderIndex& index, std::string_view name);

}  // namespace respondents

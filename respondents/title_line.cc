/*
 * Finds column titles that sit below a file's first line. As a reader pulls the input through the
 * wrapping source, the opening lines are copied aside; the check then splits such a copy into
 * lines and parses them one at a time, each as a small CSV of its own. The copy grows with the
 * reads, so the check needs the reading to come first.
 */
#include "respondents/title_line.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "respondents/csv_reader.h"
#include "respondents/header_index.h"
#include "respondents/work_record.h"

namespace respondents {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Whether `line`, read as one CSV record, names one of `kind`'s titles.
bool NamesTitles(std::string_view line, RespondentKind kind) {
  base::StringSource source(line);
  const auto records = ReadRecords(source);
  if (!records || records->size() != 1) return false;
  const HeaderIndex index((*records)[0]);
  // One title is enough. SrNo is in neither column map, so a line holding only that names nothing.
  return std::ranges::any_of(ColumnMap(kind), [&](const ColumnMapping& mapping) {
    return index.Find(mapping.header).has_value();
  });
}

}  // namespace

std::expected<base::ReadResult, base::Error> FirstLines::Read(std::span<char> buffer) {
  auto result = source_.Read(buffer);
  if (!result || full_) return result;
  std::string_view bytes(buffer.data(), result->size);
  while (!bytes.empty() && !full_) {
    const size_t room = kFirstLinesLimit - kept_.size();
    const size_t line_end = bytes.find('\n');
    size_t take = line_end == std::string_view::npos ? bytes.size() : line_end + 1;
    take = std::min(take, room);
    kept_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (take > 0 && kept_.back() == '\n' && ++lines_ == kTitleSearchLines) full_ = true;
    // Without this a longer input would loop forever: room and take would be 0 and bytes would not
    // shrink.
    if (kept_.size() == kFirstLinesLimit) full_ = true;
  }
  return result;
}

base::Status CheckTitlesOnFirstLine(std::string_view start, RespondentKind kind,
                                    std::string_view name) {
  if (start.starts_with(kByteOrderMark)) start.remove_prefix(kByteOrderMark.size());
  std::vector<std::string_view> lines;
  while (!start.empty() && lines.size() < kTitleSearchLines) {
    const size_t end = std::min(start.find('\n'), start.size());
    std::string_view line = start.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // The last line may lack its LF: for "Report", end is 6 and end + 1 would overrun the view.
    start.remove_prefix(std::min(end + 1, start.size()));
  }
  // The reader passes over empty lines before the header row.
  const auto first = std::ranges::find_if(lines, [](std::string_view l) { return !l.empty(); });
  if (first == lines.end() || NamesTitles(*first, kind)) return {};
  for (auto line = first + 1; line != lines.end(); ++line) {
    if (!NamesTitles(*line, kind)) continue;
    const size_t number = static_cast<size_t>(line - lines.begin()) + 1;
    return base::Fail(std::string(name) + ": its column titles are on line " +
                      std::to_string(number) + ", not on the first line; delete the " +
                      (number == 2 ? "line" : "lines") + " above them and run again");
  }
  return {};
}

}  // namespace respondents

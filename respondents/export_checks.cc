/*
 * Judges a header row by looking up the titles of both kinds' column maps in it, and words the
 * refusal. CheckHeaderRow goes in a fixed order: the other kind's export is refused first, then
 * one title of the kind's own map is enough to pass, and what remains is refused with a separator
 * message or a list of expected titles. CheckHeaderRowText parses raw bytes and joins the same
 * path. Nothing is kept between calls.
 */
#include "respondents/export_checks.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "base/byte_source.h"
#include "base/quote.h"
#include "respondents/work_record.h"

namespace respondents {

namespace {

// Anything but kFaculty yields kFaculty, so this holds only while there are exactly two kinds.
RespondentKind OtherKind(RespondentKind kind) {
  return kind == RespondentKind::kFaculty ? RespondentKind::kStudent : RespondentKind::kFaculty;
}

bool InMap(std::span<const ColumnMapping> map, std::string_view title) {
  return std::ranges::any_of(map, [&](const ColumnMapping& m) { return m.header == title; });
}

// The first title of `map`, in map order, that the header row holds and
// `other` lacks.
std::optional<std::string_view> FirstOnlyIn(std::span<const ColumnMapping> map,
                                            std::span<const ColumnMapping> other,
                                            const HeaderIndex& index) {
  for (const ColumnMapping& mapping : map) {
    // Find looks among trimmed titles, so a cell " Email " counts as "Email"; InMap then rules out
    // titles that both maps share.
    if (index.Find(mapping.header) && !InMap(other, mapping.header)) return mapping.header;
  }
  return std::nullopt;
}

// The separator a header row shows when it is not a comma: the character of
// a "sep=" line, else ';' or a tab, whichever the row holds more of.
std::optional<char> Separator(RecordView header) {
  constexpr std::string_view kSeparatorLine = "sep=";
  // The field is taken untrimmed, since trimming would lose the tab of "sep=<tab>". "sep=|" has
  // five characters and gives '|'; "sep=;;" has six, so it falls through to the counts below and
  // gives ';'.
  if (header.size() == 1 && header[0].size() == kSeparatorLine.size() + 1 &&
      header[0].starts_with(kSeparatorLine)) {
    return header[0].back();
  }
  size_t semicolons = 0;
  size_t tabs = 0;
  for (size_t column = 0; column < header.size(); ++column) {
    semicolons += static_cast<size_t>(std::ranges::count(header[column], ';'));
    tabs += static_cast<size_t>(std::ranges::count(header[column], '\t'));
  }
  if (semicolons == 0 && tabs == 0) return std::nullopt;
  // A tie goes to the semicolon: two tabs against one ';' give a tab, one of each gives ';'.
  return tabs > semicolons ? '\t' : ';';
}

std::string OtherKindMessage(std::string_view name, RespondentKind kind, std::string_view title) {
  const std::string own(Name(kind));
  const std::string other(Name(OtherKind(kind)));
  return std::string(name) + ": it looks like the " + other + " export, not the " + own +
         " one: its header row has the " + other + " column " + base::Quote(title) +
         " and none that only the " + own + " export has; run with -type " + other + " to load it";
}

std::string SeparatorMessage(std::string_view name, char separator) {
  std::string message(name);
  message += ": its fields are separated by ";
  if (separator == ';') {
    message += "semicolons (\";\")";
  } else if (separator == '\t') {
    message += "tabs";
  } else {
    message += base::Quote(std::string_view(&separator, 1));
  }
  return message +
         ", and the tool reads commas only; save it as CSV with \",\" as the field delimiter "
         "(LibreOffice: Save As, Text CSV, Edit filter settings; Excel: the list separator of "
         "Windows' region settings set to \",\") and run again";
}

std::string NoTitlesMessage(std::string_view name, RespondentKind kind) {
  const std::span<const ColumnMapping> map = ColumnMap(kind);
  // Reads the first, second and last entries unchecked, so each kind's map needs at least two.
  return std::string(name) + ": its header row names none of the " + std::string(Name(kind)) +
         " columns, such as " + base::Quote(map[0].header) + ", " + base::Quote(map[1].header) +
         " or " + base::Quote(map.back().header) +
         "; export the survey with its own column titles, spelt exactly (case included), in the "
         "first row and run again";
}

}  // namespace

base::Status CheckHeaderRow(RecordView header, const HeaderIndex& index, RespondentKind kind,
                            std::string_view name) {
  const std::span<const ColumnMapping> own = ColumnMap(kind);
  const std::span<const ColumnMapping> other = ColumnMap(OtherKind(kind));
  // This must come before the test below, which a shared title would satisfy. For a faculty run,
  // "First Name,Field of Study" holds a faculty title, yet "Field of Study" is the student map's
  // alone and no faculty-only title is there, so it is refused.
  if (const auto other_title = FirstOnlyIn(other, own, index);
      other_title && !FirstOnlyIn(own, other, index)) {
    return base::Fail(OtherKindMessage(name, kind, *other_title));
  }
  // Passing here keeps Separator from seeing a good row, so a title such as "Notes; misc" does no
  // harm.
  if (std::ranges::any_of(
          own, [&](const ColumnMapping& m) { return index.Find(m.header).has_value(); })) {
    return {};
  }
  if (const std::optional<char> separator = Separator(header)) {
    return base::Fail(SeparatorMessage(name, *separator));
  }
  return base::Fail(NoTitlesMessage(name, kind));
}

base::Status CheckHeaderRowText(std::string_view header_row, RespondentKind kind,
                                std::string_view name) {
  base::StringSource source(header_row);
  const auto records = ReadRecords(source);
  // An empty text gives no record and a misplaced quote gives an error; both pass here.
  if (!records || records->size() != 1) return {};
  return CheckHeaderRow((*records)[0], HeaderIndex((*records)[0]), kind, name);
}

}  // namespace respondents

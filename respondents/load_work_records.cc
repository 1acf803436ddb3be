#include "respondents/load_work_records.h"

#include <optional>
#include <string>
#include <utility>

#include "respondents/export_checks.h"
#include "respondents/file_signature.h"
#include "respondents/header_index.h"
#include "respondents/header_line_ends.h"
#include "respondents/header_rows.h"
#include "respondents/title_line.h"

namespace respondents {

namespace {

std::unexpected<base::Error> Refusal(base::Status& failed) {
  return std::unexpected<base::Error>(std::move(failed.error()));
}

}  // namespace

std::expected<LoadedWorkRecords, base::Error> LoadWorkRecords(
    base::ByteSource& file, std::string_view name, RespondentKind kind,
    const std::function<base::Status()>& check_unchanged, WallClock clock) {
  // A file that is not text at all is told by its first bytes, before its
  // line ends or its fields say anything misleading about it.
  FileSignatureCheck signature_check(file, std::string(name));
  FirstLines first_lines(signature_check);
  HeaderLineEndCheck line_end_check(first_lines, std::string(name));
  auto rows = ReadRecords(line_end_check);
  if (auto unchanged = check_unchanged(); !unchanged) return Refusal(unchanged);
  // A header row refused for its titles may be a title line above them.
  const auto refuse_header = [&](base::Status& refused) {
    if (auto titles = CheckTitlesOnFirstLine(first_lines.Bytes(), kind, name); !titles) {
      return Refusal(titles);
    }
    return Refusal(refused);
  };
  if (!rows) {
    if (const std::optional<std::string_view> header_row = line_end_check.HeaderRow()) {
      if (auto header = CheckHeaderRowText(*header_row, kind, name); !header) {
        return refuse_header(header);
      }
    }
    return std::unexpected<base::Error>(std::move(rows.error()));
  }
  if (rows->empty()) return base::Fail(std::string(name) + " has no header row");

  LoadedWorkRecords loaded(std::move(*rows));
  const Records& records = *loaded.rows_;
  const HeaderIndex header_index(records[0]);
  // A file that is not this kind's survey export would replace the
  // collection with records of "" or of another survey's columns.
  if (auto header = CheckHeaderRow(records[0], header_index, kind, name); !header) {
    return refuse_header(header);
  }
  // Header rows below the first are not respondents: a platform's extra
  // ones under the first, then a repeated one anywhere, named as such
  // before its serial number could collide with another's.
  if (auto platform_rows = CheckNoPlatformHeaderRows(records, header_index, name); !platform_rows) {
    return Refusal(platform_rows);
  }
  if (auto repeated = CheckNoRepeatedHeader(records, name); !repeated) return Refusal(repeated);

  loaded.work_records_ = BuildWorkRecords(records, header_index, kind, clock);
  const WorkRecords& work_records = loaded.work_records_;
  if (auto rows_filled = CheckNoEmptyRows(work_records, name); !rows_filled) {
    return Refusal(rows_filled);
  }
  if (auto storable = CheckRecordsStorable(work_records); !storable) return Refusal(storable);
  if (auto unique = CheckSerialNumbersUnique(work_records); !unique) return Refusal(unique);
  return loaded;
}

}  // namespace respondents

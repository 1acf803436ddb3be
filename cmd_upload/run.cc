#include "cmd_upload/run.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "answer_pool/pool_upload.h"
#include "base/exit_timer.h"
#include "cmd_upload/csv_file.h"
#include "cmd_upload/report.h"
#include "mongo/client.h"
#include "mongo/deadline.h"
#include "respondents/csv_reader.h"
#include "respondents/export_checks.h"
#include "respondents/file_signature.h"
#include "respondents/header_index.h"
#include "respondents/header_line_ends.h"
#include "respondents/respondent_kind.h"
#include "respondents/upload.h"
#include "respondents/work_record.h"

namespace cmd_upload {

namespace {

constexpr char kDatabase[] = "zad";

}  // namespace

int Run(const Options& options, const char* connection_string,
        std::chrono::steady_clock::duration deadline_length, base::Reporter& reporter) {
  // The kind is read once, here; everything below takes the parsed value.
  const std::optional<respondents::RespondentKind> kind =
      respondents::ParseRespondentKind(options.kind);
  if (!kind) Fatal("-type must be faculty or student");
  const std::string kind_name(respondents::Name(*kind));
  const std::string csv_path =
      options.csv_path.empty() ? kind_name + "_needed.csv" : options.csv_path;
  if (connection_string == nullptr || *connection_string == '\0') {
    Fatal(std::string(kConnectionStringVariable) +
          " is not set: it must hold the connection string of the database");
  }

  // Locals go in reverse order at the end of a complete run: the CSV file is
  // closed first, then the client disconnects (under no deadline), and the
  // deadline goes last. Nothing after "done" is reported, and nothing of it
  // may hold up the end of the run: the process ends, with the exit status
  // of the complete run, as soon as the disconnect has ended the sessions,
  // at once when no command carried one (stopping the checks of a server
  // that drops packets would take up to the connect timeout), or at its
  // bound when it is still waiting on the network then (a cluster gone
  // silent meanwhile).
  std::optional<base::ExitTimer> clean_up_bound;
  const mongo::Deadline deadline(deadline_length);
  auto client = mongo::Client::Connect(connection_string, deadline);
  if (!client) Fatal(client.error().message);
  if (const auto& notice = (*client)->CompressionNotice()) reporter.Notice(*notice);
  mongo::Collection collection = (*client)->GetCollection(kDatabase, kind_name);

  auto csv_file = CsvFile::Open(csv_path);
  if (!csv_file) Fatal(csv_file.error().message);
  // A file that is not text at all is told by its first bytes, before its
  // line ends or its fields say anything misleading about it.
  respondents::FileSignatureCheck signature_check(*csv_file, csv_path);
  respondents::HeaderLineEndCheck line_end_check(signature_check, csv_path);
  auto records = respondents::ReadRecords(line_end_check);
  // A file still being written may be cut anywhere, and its faults are
  // those of the cut: that it changed is what the user must hear first.
  if (auto unchanged = csv_file->CheckUnchanged(); !unchanged) Fatal(unchanged.error().message);
  if (!records) {
    // An export with another separator often fails the reader at the first
    // comma or quote in a cell: its header row tells what the file is.
    if (const auto header_row = line_end_check.HeaderRow()) {
      if (auto header = respondents::CheckHeaderRowText(*header_row, *kind, csv_path); !header) {
        Fatal(header.error().message);
      }
    }
    Fatal(records.error().message);
  }
  if (records->empty()) Fatal(csv_path + " has no header row");
  const respondents::HeaderIndex header_index((*records)[0]);
  // A file that is not this kind's survey export would replace the
  // collection with records of "" or of another survey's columns.
  if (auto header = respondents::CheckHeaderRow((*records)[0], header_index, *kind, csv_path);
      !header) {
    Fatal(header.error().message);
  }

  // The records are built and checked before the first database operation,
  // so that a file that cannot load leaves the collection as it was. Of
  // several faults, rows empty in every column come first, then the first
  // record in file order that the database could not hold as it is (text
  // that is not UTF-8, then a document too large), then a repeated serial
  // number, which only the whole file shows.
  const respondents::WorkRecords work_records =
      respondents::BuildWorkRecords(*records, header_index, *kind);
  if (auto rows = respondents::CheckNoEmptyRows(work_records, csv_path); !rows) {
    Fatal(rows.error().message);
  }
  if (auto storable = respondents::CheckRecordsStorable(work_records); !storable) {
    Fatal(storable.error().message);
  }
  if (auto unique = respondents::CheckSerialNumbersUnique(work_records); !unique) {
    Fatal(unique.error().message);
  }

  if (options.drop) respondents::ResetCollection(collection, reporter);
  auto inserted = respondents::UploadWorkRecords(collection, work_records, *kind, reporter);
  if (!inserted) Fatal(inserted.error().message);
  respondents::EnsureStatusIndex(collection, reporter);

  if (*kind == respondents::RespondentKind::kStudent) {
    mongo::Collection pool =
        (*client)->GetCollection(kDatabase, answer_pool::kAnswerPoolCollection);
    answer_pool::UploadAnswerPool(pool, reporter);
  }

  reporter.Progress("done");
  clean_up_bound.emplace(std::chrono::steady_clock::now() + (*client)->DisconnectBound(), 0);
  (*client)->OnSessionsEnded([&clean_up_bound] { clean_up_bound->ExitNow(); });
  return 0;
}

}  // namespace cmd_upload

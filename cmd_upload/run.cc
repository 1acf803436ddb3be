#include "cmd_upload/run.h"

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "answer_pool/pool_upload.h"
#include "base/error.h"
#include "base/exit_timer.h"
#include "cmd_upload/csv_file.h"
#include "cmd_upload/report.h"
#include "mongo/client.h"
#include "mongo/deadline.h"
#include "respondents/load_check.h"
#include "respondents/load_work_records.h"
#include "respondents/respondent_kind.h"
#include "respondents/upload.h"

namespace cmd_upload {

namespace {

constexpr char kDatabase[] = "zad";

// What the options and the environment say, checked.
struct RunSettings {
  respondents::RespondentKind kind;
  std::string kind_name;  // also the collection's name
  std::string csv_path;
};

[[nodiscard]] std::expected<RunSettings, base::Error> CheckSettings(const Options& options,
                                                                    const char* connection_string) {
  // The kind is read once, here; everything after takes the parsed value.
  const std::optional<respondents::RespondentKind> kind =
      respondents::ParseRespondentKind(options.kind);
  if (!kind) return base::Fail("-type must be faculty or student");
  if (connection_string == nullptr || *connection_string == '\0') {
    return base::Fail(std::string(kConnectionStringVariable) +
                      " is not set: it must hold the connection string of the database");
  }
  std::string kind_name(respondents::Name(*kind));
  std::string csv_path = options.csv_path.empty() ? kind_name + "_needed.csv" : options.csv_path;
  return RunSettings{*kind, std::move(kind_name), std::move(csv_path)};
}

// The respondent file, open until the end of a complete run, and its
// records.
struct RespondentFile {
  std::optional<CsvFile> file;
  respondents::LoadedWorkRecords records;
};

[[nodiscard]] std::expected<RespondentFile, base::Error> LoadRespondentFile(
    const std::string& path, respondents::RespondentKind kind) {
  auto file = CsvFile::Open(path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto records =
      respondents::LoadWorkRecords(*file, path, kind, [&file] { return file->CheckUnchanged(); });
  if (!records) return std::unexpected(std::move(records.error()));
  return RespondentFile{std::move(*file), std::move(*records)};
}

// Disconnects `client` under no deadline and returns the complete run's
// exit status. Nothing of it is reported, and nothing of it may hold up the
// end of the run: the process ends, with that status, as soon as the
// disconnect has ended the sessions, at once when no command carried one
// (stopping the checks of a server that drops packets would take up to the
// connect timeout), or at the disconnect's bound when it is still waiting
// on the network then (a cluster gone silent meanwhile).
int Disconnect(std::unique_ptr<mongo::Client> client) {
  const base::ExitTimer bound(std::chrono::steady_clock::now() + client->DisconnectBound(), 0);
  client->OnSessionsEnded([&bound] { bound.ExitNow(); });
  client.reset();
  return 0;
}

}  // namespace

int Run(const Options& options, const char* connection_string,
        std::chrono::steady_clock::duration deadline_length, base::Reporter& reporter) {
  const auto settings = CheckSettings(options, connection_string);
  if (!settings) Fatal(settings.error().message);
  const respondents::RespondentKind kind = settings->kind;

  // The client must not outlive the deadline.
  const mongo::Deadline deadline(deadline_length);
  auto client = mongo::Client::Connect(connection_string, deadline);
  if (!client) Fatal(client.error().message);
  if (const auto& notice = (*client)->CompressionNotice()) reporter.Notice(*notice);
  mongo::Collection collection = (*client)->GetCollection(kDatabase, settings->kind_name);

  // The records are built and checked before the first database operation,
  // so that a file that cannot load leaves the collection as it was.
  auto respondent_file = LoadRespondentFile(settings->csv_path, kind);
  if (!respondent_file) Fatal(respondent_file.error().message);
  const respondents::WorkRecords& work_records = respondent_file->records.work_records();

  const bool emptied = options.drop && respondents::ResetCollection(collection, reporter);
  respondents::LoadCheck check(collection, std::string(kDatabase) + "." + settings->kind_name,
                               emptied);
  auto inserted = respondents::UploadWorkRecords(collection, work_records, kind, reporter, &check);
  if (!inserted) Fatal(inserted.error().message);
  respondents::EnsureStatusIndex(collection, reporter);

  if (kind == respondents::RespondentKind::kStudent) {
    mongo::Collection pool =
        (*client)->GetCollection(kDatabase, answer_pool::kAnswerPoolCollection);
    answer_pool::UploadAnswerPool(pool, reporter);
  }

  reporter.Progress("done");
  respondent_file->file.reset();
  return Disconnect(std::move(*client));
}

}  // namespace cmd_upload

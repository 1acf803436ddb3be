#include "mongo/insert_command.h"

#include <algorithm>
#include <vector>

#include "mongo/bulk_write_error.h"
#include "mongo/insert_split.h"
#include "mongo/retryable_write.h"

namespace mongo {

namespace {

using Clock = std::chrono::steady_clock;

// Room in a message for the command's own fields beside its documents.
constexpr int64_t kCommandRoom = int64_t{16} * 1024;

// One insert command's documents as the driver takes them: views of the
// encoded bytes. (A bson_t wants 128-byte alignment, which a vector of plain
// bson_t does not give it.)
class DocumentViews {
 public:
  explicit DocumentViews(std::span<const std::string_view> documents)
      : views_(documents.size()), pointers_(documents.size()) {
    for (size_t i = 0; i < documents.size(); ++i) {
      valid_ = valid_ && bson_init_static(&views_[i].bson,
                                          reinterpret_cast<const uint8_t*>(documents[i].data()),
                                          documents[i].size());
      pointers_[i] = &views_[i].bson;
    }
  }

  bool valid() const { return valid_; }
  const bson_t** data() { return pointers_.data(); }
  size_t size() const { return pointers_.size(); }

 private:
  struct alignas(128) View {
    bson_t bson;
  };
  std::vector<View> views_;
  std::vector<const bson_t*> pointers_;
  bool valid_ = true;
};

// One attempt of an insert command: the driver's verdict, the server's
// reply, and how many commands the call started.
struct Attempt {
  bool ok = false;
  bson_error_t error{};
  Bson reply;
  int commands = 0;
};

// Sends the command: the documents go out as the driver's document
// sequence, byte for byte as encoded (field names are fixed by the tool and
// the text was checked before the run began). `options` carries the
// ordering, and for a write that may be sent twice its session and
// transaction number.
void Send(ClientCore& core, mongoc_collection_t* collection, DocumentViews& documents,
          const bson_t& options, Attempt& attempt) {
  ClientEvents::CommandCount count(core.events(), "insert");
  core.BeforeCall();
  attempt.ok = mongoc_collection_insert_many(collection, documents.data(), documents.size(),
                                             &options, attempt.reply.ForOutput(), &attempt.error);
  attempt.commands = count.started();
}

// Sends the command until it reaches a server, waiting for one until
// `give_up`; fails with the wait's error when none could be reached.
ClientStatus SendUntilSent(ClientCore& core, mongoc_collection_t* collection,
                           DocumentViews& documents, const bson_t& options,
                           Clock::time_point give_up, WritableServer& server, Attempt& attempt) {
  Send(core, collection, documents, options, attempt);
  while (!attempt.ok && core.NeverSent(attempt.error, attempt.commands)) {
    auto next = core.AwaitServerAgain(give_up);
    if (!next) return std::unexpected(next.error());
    server = *next;
    Send(core, collection, documents, options, attempt);
  }
  if (attempt.commands > 1) {
    return Fail(SplitInsertMessage(attempt.commands), ErrorKind::kOther);
  }
  return {};
}

}  // namespace

std::string SplitInsertMessage(int commands) {
  return "the driver sent one insert call as " + std::to_string(commands) +
         " commands, which could store only the first; its documents are not counted as stored";
}

std::expected<int64_t, ClientError> InsertDocuments(ClientCore& core, const std::string& database,
                                                    const std::string& collection_name,
                                                    std::span<const std::string_view> documents,
                                                    bool ordered) {
  CollectionHandle collection = core.GetCollection(database, collection_name);
  BulkWriteErrors rejected;
  int64_t inserted = 0;
  for (size_t first = 0; first < documents.size();) {
    // The waits for a server of the first attempt share one bound: the
    // first, and those to send it again when it never left.
    const Clock::time_point give_up = core.GiveUpTime();
    auto server = core.AwaitWritableServer(give_up);
    if (!server) return std::unexpected(server.error());
    const CommandLimits limits{
        static_cast<size_t>(std::max<int64_t>(server->max_message_bytes - kCommandRoom, 1)),
        static_cast<size_t>(std::max<int64_t>(server->max_write_batch, 1))};
    const size_t end = CommandEnd(documents, first, limits);
    for (size_t i = first; i < end; ++i) {
      if (static_cast<int64_t>(documents[i].size()) > server->max_document_bytes) {
        return Fail("Document " + std::to_string(i) +
                    " is too large for the cluster. Document is " +
                    std::to_string(documents[i].size()) + " bytes, max is " +
                    std::to_string(server->max_document_bytes) + ".");
      }
    }

    DocumentViews views(documents.subspan(first, end - first));
    if (!views.valid()) return Fail("Document " + std::to_string(first) + " is not BSON");
    Bson options;
    BSON_APPEND_BOOL(options.get(), "ordered", ordered);
    BSON_APPEND_BOOL(options.get(), "validate", false);
    const bool retries = core.RetriesWritesOn(*server);
    if (retries) {
      // The transaction number is ours, so that a second attempt can carry
      // the same one; the driver sends it as given.
      bson_error_t ignored;
      (void)mongoc_client_session_append(core.Session(), options.get(), &ignored);
      BSON_APPEND_INT64(options.get(), "txnNumber", core.NextTransactionNumber());
    }

    Attempt first_attempt, retry;
    if (auto sent =
            SendUntilSent(core, collection.get(), views, *options, give_up, *server, first_attempt);
        !sent) {
      return std::unexpected(sent.error());
    }
    const Attempt* attempt = &first_attempt;
    if (retries && !first_attempt.ok && !core.deadline().Passed() &&
        IsRetryableWriteError(first_attempt.ok, first_attempt.error, *first_attempt.reply,
                              server->max_wire_version)) {
      // The same command, with the same session and transaction number, to
      // whichever server takes writes now; the server applies it once. Its
      // wait for that server is its own, whatever the first attempt took (a
      // refusal may come late in an election). When no server can take it
      // in time, the first error stands.
      const Clock::time_point retry_give_up = core.GiveUpTime();
      auto next = core.AwaitWritableServer(retry_give_up);
      if (!next && core.deadline().Passed()) return std::unexpected(next.error());
      if (next && core.RetriesWritesOn(*next)) {
        *server = *next;
        auto sent =
            SendUntilSent(core, collection.get(), views, *options, retry_give_up, *server, retry);
        if (sent) {
          attempt = &retry;
        } else if (sent.error().kind != ErrorKind::kSelectionTimeout) {
          return std::unexpected(sent.error());
        }
      }
    }

    if (rejected.Add(*attempt->reply)) {
      // The insert has failed; unordered, the other commands still go.
      if (ordered) break;
    } else if (!attempt->ok) {
      return std::unexpected(core.ErrorFrom(attempt->error));
    } else {
      // Every document of an acknowledged command without errors is stored;
      // an unacknowledged one is counted as sent.
      inserted += static_cast<int64_t>(end - first);
    }
    first = end;
  }
  if (!rejected.empty()) {
    return Fail(core.Redact(rejected.Text()), rejected.duplicate_keys()
                                                  ? ErrorKind::kDuplicateKeys
                                                  : ErrorKind::kRejectedRecords);
  }
  return inserted;
}

}  // namespace mongo

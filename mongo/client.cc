#include "mongo/client.h"

#include <mongoc/mongoc.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mongo/bulk_write_error.h"
#include "mongo/deadline_stream.h"
#include "mongo/document_arena.h"
#include "mongo/insert_split.h"
#include "mongo/redact.h"
#include "mongo/retryable_write.h"

namespace mongo {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The driver's defaults differ from what the tool promises where the string
// leaves a setting open.
constexpr int32_t kConnectTimeoutMs = 30000;
constexpr int32_t kServerSelectionTimeoutMs = 30000;
// How often a wait for a server looks again.
constexpr milliseconds kSelectionRetryInterval{500};

constexpr uint32_t kNamespaceNotFound = 26;

// What a server takes when its handshake does not say.
constexpr int64_t kDefaultMaxDocumentBytes = kMaxDocumentSize;
constexpr int64_t kDefaultMaxWriteBatch = 100000;
constexpr int64_t kDefaultMaxMessageBytes = 48000000;
// Room in a message for the command's own fields beside its documents.
constexpr int64_t kCommandRoom = int64_t{16} * 1024;
// The first wire version whose servers take retryable writes.
constexpr int64_t kRetryableWritesWireVersion = 6;

template <typename T, void (*Destroy)(T*)>
struct Deleter {
  void operator()(T* handle) const { Destroy(handle); }
};
using UriHandle = std::unique_ptr<mongoc_uri_t, Deleter<mongoc_uri_t, mongoc_uri_destroy>>;
using ClientHandle =
    std::unique_ptr<mongoc_client_t, Deleter<mongoc_client_t, mongoc_client_destroy>>;
using SessionHandle =
    std::unique_ptr<mongoc_client_session_t,
                    Deleter<mongoc_client_session_t, mongoc_client_session_destroy>>;
using CollectionHandle =
    std::unique_ptr<mongoc_collection_t, Deleter<mongoc_collection_t, mongoc_collection_destroy>>;
using ServerHandle =
    std::unique_ptr<mongoc_server_description_t,
                    Deleter<mongoc_server_description_t, mongoc_server_description_destroy>>;

// A bson_t that owns its bytes.
class Bson {
 public:
  Bson() { bson_init(&value_); }
  ~Bson() { bson_destroy(&value_); }
  Bson(const Bson&) = delete;
  Bson& operator=(const Bson&) = delete;

  bson_t* get() { return &value_; }
  const bson_t& operator*() const { return value_; }

 private:
  bson_t value_;
};

void InitDriverOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The driver's own log lines may quote the connection string; it says
    // nothing on its own, every failure reaches the user as an error value.
    mongoc_log_set_handler(nullptr, nullptr);
    // Without this the driver keeps counters, which nothing here reads, in
    // a file /dev/shm/mongoc-<pid> that outlives a run without clean-up.
    setenv("MONGOC_DISABLE_SHM", "1", 1);
    mongoc_init();
  });
}

bool HasOption(const mongoc_uri_t* uri, const char* name) {
  const bson_t* options = mongoc_uri_get_options(uri);
  return options != nullptr && bson_has_field(options, name);
}

// The kind of deployment, as far as the known servers tell it.
std::string TopologyType(mongoc_server_description_t** servers, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const std::string_view type = mongoc_server_description_type(servers[i]);
    if (type == "Standalone") return "Single";
    if (type == "Mongos") return "Sharded";
    if (type == "LoadBalancer") return "LoadBalanced";
    if (type.starts_with("RS")) return "ReplicaSet";
  }
  return "Unknown";
}

// The driver's message after a failed check of the servers holds one
// "[...]" text per server that names it by its address.
std::string LastErrorOf(std::string_view selection_error, std::string_view address) {
  size_t open = selection_error.find('[');
  while (open != std::string_view::npos) {
    const size_t close = selection_error.find(']', open);
    if (close == std::string_view::npos) break;
    const std::string_view item = selection_error.substr(open + 1, close - open - 1);
    for (size_t at = item.find(address); at != std::string_view::npos;
         at = item.find(address, at + 1)) {
      // "127.0.0.1:1" must not match inside "127.0.0.1:10".
      const size_t after = at + address.size();
      if (after == item.size() || !std::isdigit(static_cast<unsigned char>(item[after]))) {
        return std::string(item);
      }
    }
    open = selection_error.find('[', close);
  }
  return "";
}

int64_t IntegerField(const bson_t& document, const char* key, int64_t otherwise) {
  bson_iter_t iter;
  if (bson_iter_init_find(&iter, &document, key) && BSON_ITER_HOLDS_NUMBER(&iter)) {
    return bson_iter_as_int64(&iter);
  }
  return otherwise;
}

// A server chosen for a write, with what its handshake told of it.
struct WritableServer {
  int32_t max_wire_version = 0;
  // A replica-set member or router that supports sessions: a write sent to
  // it with a transaction number is applied at most once.
  bool takes_retryable_writes = false;
  int64_t max_document_bytes = kDefaultMaxDocumentBytes;
  int64_t max_write_batch = kDefaultMaxWriteBatch;
  int64_t max_message_bytes = kDefaultMaxMessageBytes;
};

WritableServer Describe(const mongoc_server_description_t* server) {
  const bson_t* hello = mongoc_server_description_hello_response(server);
  WritableServer described;
  described.max_wire_version = static_cast<int32_t>(IntegerField(*hello, "maxWireVersion", 0));
  described.max_document_bytes =
      IntegerField(*hello, "maxBsonObjectSize", kDefaultMaxDocumentBytes);
  described.max_write_batch = IntegerField(*hello, "maxWriteBatchSize", kDefaultMaxWriteBatch);
  described.max_message_bytes =
      IntegerField(*hello, "maxMessageSizeBytes", kDefaultMaxMessageBytes);
  described.takes_retryable_writes =
      std::string_view(mongoc_server_description_type(server)) != "Standalone" &&
      described.max_wire_version >= kRetryableWritesWireVersion &&
      bson_has_field(hello, "logicalSessionTimeoutMinutes");
  return described;
}

}  // namespace

class Client::Impl {
 public:
  ~Impl() {
    // The session goes back to the client first, and the client then ends
    // every session it holds; that disconnect is bound by no deadline.
    session_.reset();
    stream_bound_.deadline = nullptr;
    client_.reset();
  }

  // Fails at once when the deadline has passed; otherwise waits for a
  // server that takes writes.
  [[nodiscard]] std::expected<WritableServer, base::Error> AwaitWritableServer();

  // The client's error as the text we show: the deadline's text when it has
  // passed, the password hidden always.
  base::Error ErrorFrom(const bson_error_t& error) const {
    if (deadline_->Passed()) return base::Error{kDeadlineExceeded};
    return base::Error{Redact(error.message)};
  }

  std::string Redact(std::string text) const { return mongo::Redact(std::move(text), secrets_); }

  CollectionHandle GetCollection(const std::string& database, const std::string& name) {
    return CollectionHandle(
        mongoc_client_get_collection(client_.get(), database.c_str(), name.c_str()));
  }

  // The session of the run's inserts, started once a server is known; null
  // when the deployment has none (the inserts then go without).
  mongoc_client_session_t* Session() {
    if (!session_ && !session_unavailable_) {
      bson_error_t error{};
      session_.reset(mongoc_client_start_session(client_.get(), nullptr, &error));
      session_unavailable_ = session_ == nullptr;
    }
    return session_.get();
  }

  // Whether an insert sent to `server` may be sent a second time.
  bool RetriesWritesOn(const WritableServer& server) {
    return retry_writes_ && server.takes_retryable_writes && Session() != nullptr;
  }

  int64_t NextTransactionNumber() { return ++transaction_number_; }

  const Deadline& deadline() const { return *deadline_; }

 private:
  friend class Client;

  std::string DescribeTopology(std::string_view selection_error) const;

  // Destroyed in reverse order: the driver's client, last of all, still
  // reads the stream bound while it disconnects.
  StreamBound stream_bound_;
  const Deadline* deadline_ = nullptr;
  std::vector<std::string> secrets_;
  milliseconds selection_timeout_{kServerSelectionTimeoutMs};
  bool selection_tries_once_ = false;
  bool retry_writes_ = true;
  ClientHandle client_;
  SessionHandle session_;  // released before client_, in ~Impl
  bool session_unavailable_ = false;
  int64_t transaction_number_ = 0;
};

std::expected<std::unique_ptr<Client>, base::Error> Client::Connect(std::string_view uri_text,
                                                                    const Deadline& deadline) {
  InitDriverOnce();
  const std::vector<std::string> secrets = PasswordForms(uri_text);
  const std::string uri_string(uri_text);

  bson_error_t error{};
  UriHandle uri(mongoc_uri_new_with_error(uri_string.c_str(), &error));
  if (!uri) return base::Fail("error parsing uri: " + mongo::Redact(error.message, secrets));

  auto impl = std::make_unique<Impl>();
  impl->secrets_ = secrets;
  impl->deadline_ = &deadline;
  if (!HasOption(uri.get(), MONGOC_URI_CONNECTTIMEOUTMS)) {
    mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_CONNECTTIMEOUTMS, kConnectTimeoutMs);
  }
  impl->selection_timeout_ = milliseconds(mongoc_uri_get_option_as_int32(
      uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS, kServerSelectionTimeoutMs));
  // Waiting for a server is done here, where the deadline can end the wait;
  // the driver itself looks once per call. The string's own setting decides
  // how our wait behaves.
  impl->selection_tries_once_ =
      mongoc_uri_get_option_as_bool(uri.get(), MONGOC_URI_SERVERSELECTIONTRYONCE, false);
  mongoc_uri_set_option_as_bool(uri.get(), MONGOC_URI_SERVERSELECTIONTRYONCE, true);
  // The second attempt of an insert is ours, so that its wait for a new
  // primary is bounded like every other; the driver must not add its own.
  impl->retry_writes_ = mongoc_uri_get_option_as_bool(uri.get(), MONGOC_URI_RETRYWRITES, true);
  mongoc_uri_set_option_as_bool(uri.get(), MONGOC_URI_RETRYWRITES, false);

  impl->client_.reset(mongoc_client_new_from_uri_with_error(uri.get(), &error));
  if (!impl->client_) return base::Fail("error parsing uri: " + impl->Redact(error.message));
  mongoc_client_set_error_api(impl->client_.get(), MONGOC_ERROR_API_VERSION_2);
  impl->stream_bound_.client = impl->client_.get();
  impl->stream_bound_.deadline = &deadline;
  mongoc_client_set_stream_initiator(impl->client_.get(), InitiateBoundedStream,
                                     &impl->stream_bound_);
  return std::unique_ptr<Client>(new Client(std::move(impl)));
}

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Client::~Client() = default;

Collection Client::GetCollection(std::string_view database, std::string_view name) {
  return Collection(impl_.get(), database, name);
}

std::string Client::Impl::DescribeTopology(std::string_view selection_error) const {
  // The driver lists only the servers it has reached; the others are the
  // hosts of the string (or of its SRV records) in the state Unknown.
  size_t count = 0;
  mongoc_server_description_t** known =
      mongoc_client_get_server_descriptions(client_.get(), &count);
  std::string text = "Type: " + TopologyType(known, count) + ", Servers: [";
  for (const mongoc_host_list_t* host = mongoc_uri_get_hosts(mongoc_client_get_uri(client_.get()));
       host != nullptr; host = host->next) {
    const std::string address = host->host_and_port;
    std::string type = "Unknown";
    for (size_t i = 0; i < count; ++i) {
      if (address == mongoc_server_description_host(known[i])->host_and_port) {
        type = mongoc_server_description_type(known[i]);
      }
    }
    text.append("{ Addr: ").append(address).append(", Type: ").append(type);
    // A failure to connect is known to our own connections, in its own
    // words; the driver's check saw only a connection that hung up.
    std::string last_error = stream_bound_.LastConnectError(address);
    if (last_error.empty()) last_error = LastErrorOf(selection_error, address);
    if (!last_error.empty()) text.append(", Last error: ").append(last_error);
    text += " }, ";
  }
  mongoc_server_descriptions_destroy_all(known, count);
  text += "]";
  return Redact(text);
}

std::expected<WritableServer, base::Error> Client::Impl::AwaitWritableServer() {
  if (deadline_->Passed()) return base::Fail(kDeadlineExceeded);
  const auto give_up = Clock::now() + selection_timeout_;
  // Between checks of a server the driver says only that none is due for a
  // check; the last check's errors are the ones worth showing.
  std::string server_errors;
  while (true) {
    bson_error_t error{};
    ServerHandle server(mongoc_client_select_server(client_.get(), true, nullptr, &error));
    if (server) return Describe(server.get());
    if (std::string_view(error.message).find('[') != std::string_view::npos) {
      server_errors = error.message;
    }
    const bool deadline_passed = deadline_->Passed();
    if (deadline_passed || selection_tries_once_ || Clock::now() >= give_up) {
      return base::Fail(std::string("server selection error: ") +
                        (deadline_passed ? kDeadlineExceeded : "server selection timeout") +
                        ", current topology: { " + DescribeTopology(server_errors) + " }");
    }
    const auto pause =
        std::min({std::chrono::duration_cast<Clock::duration>(kSelectionRetryInterval),
                  give_up - Clock::now(), Clock::duration(milliseconds(deadline_->RemainingMs()))});
    if (pause > Clock::duration::zero()) std::this_thread::sleep_for(pause);
  }
}

namespace {

// One attempt of a write command: the driver's verdict and the server's reply.
struct Attempt {
  bool ok = false;
  bson_error_t error{};
  Bson reply;
};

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

// Sends one insert command: the documents go out as the driver's document
// sequence, byte for byte as encoded (field names are fixed by the tool and
// the text was checked before the run began). `options` carries the
// ordering, and for a write that may be sent twice its session and
// transaction number.
void Send(mongoc_collection_t* collection, DocumentViews& documents, const bson_t& options,
          Attempt& attempt) {
  bson_destroy(attempt.reply.get());
  attempt.ok = mongoc_collection_insert_many(collection, documents.data(), documents.size(),
                                             &options, attempt.reply.get(), &attempt.error);
}

}  // namespace

base::Status Collection::Drop() {
  if (auto ready = client_->AwaitWritableServer(); !ready) return std::unexpected(ready.error());
  CollectionHandle collection = client_->GetCollection(database_, name_);
  bson_error_t error{};
  if (mongoc_collection_drop_with_opts(collection.get(), nullptr, &error)) return {};
  if (error.code == kNamespaceNotFound || std::string_view(error.message) == "ns not found") {
    return {};
  }
  return std::unexpected(client_->ErrorFrom(error));
}

std::expected<int64_t, base::Error> Collection::InsertMany(
    std::span<const std::string_view> documents, bool ordered) {
  auto server = client_->AwaitWritableServer();
  if (!server) return std::unexpected(server.error());
  CollectionHandle collection = client_->GetCollection(database_, name_);
  BulkWriteErrors rejected;
  int64_t inserted = 0;
  for (size_t first = 0; first < documents.size();) {
    // Each command carries a transaction number of its own, so each is sent
    // as one call of the driver that it sends as one message.
    const CommandLimits limits{
        static_cast<size_t>(std::max<int64_t>(server->max_message_bytes - kCommandRoom, 1)),
        static_cast<size_t>(std::max<int64_t>(server->max_write_batch, 1))};
    const size_t end = CommandEnd(documents, first, limits);
    for (size_t i = first; i < end; ++i) {
      if (static_cast<int64_t>(documents[i].size()) > server->max_document_bytes) {
        return base::Fail("Document " + std::to_string(i) +
                          " is too large for the cluster. Document is " +
                          std::to_string(documents[i].size()) + " bytes, max is " +
                          std::to_string(server->max_document_bytes) + ".");
      }
    }

    DocumentViews views(documents.subspan(first, end - first));
    if (!views.valid()) return base::Fail("Document " + std::to_string(first) + " is not BSON");
    Bson options;
    BSON_APPEND_BOOL(options.get(), "ordered", ordered);
    BSON_APPEND_BOOL(options.get(), "validate", false);
    const bool retries = client_->RetriesWritesOn(*server);
    if (retries) {
      // The transaction number is ours, so that a second attempt can carry
      // the same one; the driver sends it as given, in this one command.
      bson_error_t ignored;
      (void)mongoc_client_session_append(client_->Session(), options.get(), &ignored);
      BSON_APPEND_INT64(options.get(), "txnNumber", client_->NextTransactionNumber());
    }

    Attempt attempt;
    Send(collection.get(), views, *options, attempt);
    if (retries && !attempt.ok && !client_->deadline().Passed() &&
        IsRetryableWriteError(attempt.ok, attempt.error, *attempt.reply,
                              server->max_wire_version)) {
      // The same command, with the same session and transaction number, to
      // whichever server takes writes now; the server applies it once.
      auto next = client_->AwaitWritableServer();
      if (!next && client_->deadline().Passed()) return std::unexpected(next.error());
      if (next && client_->RetriesWritesOn(*next)) {
        server = *next;
        Send(collection.get(), views, *options, attempt);
      }
      // Otherwise no server could take it in time: the first error stands.
    }

    if (rejected.Add(*attempt.reply)) {
      // The insert has failed; unordered, the other commands still go.
      if (ordered) break;
    } else if (!attempt.ok) {
      return std::unexpected(client_->ErrorFrom(attempt.error));
    } else {
      // Every document of an acknowledged command without errors is stored.
      inserted += static_cast<int64_t>(end - first);
    }
    first = end;
  }
  if (!rejected.empty()) return base::Fail(client_->Redact(rejected.Text()));
  return inserted;
}

std::expected<std::string, base::Error> Collection::CreateIndex(std::string_view field) {
  if (auto ready = client_->AwaitWritableServer(); !ready) return std::unexpected(ready.error());
  CollectionHandle collection = client_->GetCollection(database_, name_);
  const std::string key(field);
  const std::string index_name = key + "_1";

  // The array is built whole and then appended (every driver line has
  // bson_append_array; appending one in place is deprecated from 2.3).
  Bson index, indexes, command;
  bson_t keys;
  BSON_APPEND_DOCUMENT_BEGIN(index.get(), "key", &keys);
  bson_append_int32(&keys, key.data(), static_cast<int>(key.size()), 1);
  bson_append_document_end(index.get(), &keys);
  BSON_APPEND_UTF8(index.get(), "name", index_name.c_str());
  BSON_APPEND_DOCUMENT(indexes.get(), "0", &*index);
  BSON_APPEND_UTF8(command.get(), "createIndexes", name_.c_str());
  BSON_APPEND_ARRAY(command.get(), "indexes", &*indexes);

  bson_error_t error{};
  Bson reply;
  bson_destroy(reply.get());
  if (!mongoc_collection_write_command_with_opts(collection.get(), &*command, nullptr, reply.get(),
                                                 &error)) {
    return std::unexpected(client_->ErrorFrom(error));
  }
  return index_name;
}

}  // namespace mongo

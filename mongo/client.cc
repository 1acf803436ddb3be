#include "mongo/client.h"

#include <mongoc/mongoc.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mongo/client_core.h"
#include "mongo/client_error.h"
#include "mongo/client_events.h"
#include "mongo/collection_reads.h"
#include "mongo/compressors.h"
#include "mongo/deadline_carrier.h"
#include "mongo/driver_handles.h"
#include "mongo/driver_setup.h"
#include "mongo/insert_command.h"
#include "mongo/machine_trust.h"
#include "mongo/redact.h"
#include "mongo/server_wait.h"
#include "mongo/system_roots.h"

namespace mongo {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The driver's defaults differ from what the tool promises where the string
// leaves a setting open.
constexpr int32_t kConnectTimeoutMs = 30000;
constexpr int32_t kServerSelectionTimeoutMs = 30000;
// The longest a wait for a server looks before it checks the clock again
// (server_wait.h): the pool's own server selection timeout.
constexpr int32_t kSelectionSliceMs = 100;

constexpr uint32_t kNamespaceNotFound = 26;
constexpr uint32_t kNamespaceExists = 48;

// The driver's structured log (1.30 and later) would write to standard
// error, inserted documents included, whenever a MONGODB_LOG_* variable asks
// for it; a pool given no options for it logs nothing. Set before the pool's
// first client is taken.
void SilenceStructuredLog([[maybe_unused]] mongoc_client_pool_t* pool) {
#if MONGOC_CHECK_VERSION(1, 30, 0)
  mongoc_client_pool_set_structured_log_opts(pool, nullptr);
#endif
}

bool HasOption(const mongoc_uri_t* uri, const char* name) {
  const bson_t* options = mongoc_uri_get_options(uri);
  return options != nullptr && bson_has_field(options, name);
}

// Set for the portable Linux build, whose own OpenSSL knows the CA places
// of only some distributions (system_roots.h).
#ifdef CMD_UPLOAD_FIND_SYSTEM_CA
constexpr bool kFindSystemCa = true;
#else
constexpr bool kFindSystemCa = false;
#endif

// A TLS string that names no CA file trusts the system's bundle.
void TrustSystemCaBundle(mongoc_uri_t* uri) {
  if (!mongoc_uri_get_tls(uri) || HasOption(uri, MONGOC_URI_TLSCAFILE)) return;
  if (const std::optional<std::string> bundle = SystemCaBundle(ThisMachine())) {
    mongoc_uri_set_option_as_utf8(uri, MONGOC_URI_TLSCAFILE, bundle->c_str());
  }
}

}  // namespace

class Client::Impl {
 public:
  Impl(const Deadline& deadline, milliseconds disconnect_bound)
      : carrier_(deadline), deadline_(deadline), disconnect_bound_(disconnect_bound) {}

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  ~Impl() {
    // With no session to end, the pool sends nothing: the disconnect has
    // done what matters to the caller already.
    if (pool_ && !events_.SessionCarried()) events_.SessionsEnded();
    // Unbound by the run deadline: it waits up to its own bound for a server
    // to end the sessions on (connections cut at the deadline are checked
    // again first).
    if (pool_) (void)AwaitAnyServer(client_, Clock::now() + disconnect_bound_);
    Release();
  }

  // Starts the pool's monitoring and takes the client of the run's
  // operations from it.
  void Start(PoolHandle pool, std::vector<std::string> secrets, ServerWait wait,
             ClientCore::WriteSettings writes) {
    pool_ = std::move(pool);
    mongoc_client_pool_set_error_api(pool_.get(), MONGOC_ERROR_API_VERSION_2);
    SilenceStructuredLog(pool_.get());
    events_.Attach(pool_.get());
    events_.BeforeEachCommand([this] { carrier_.BeforeCommand(client_); });
    client_ = mongoc_client_pool_pop(pool_.get());
    core_ = std::make_unique<ClientCore>(client_, deadline_, carrier_, events_, std::move(secrets),
                                         wait, writes);
  }

  ClientCore* core() { return core_.get(); }

  milliseconds disconnect_bound() const { return disconnect_bound_; }

  ClientEvents& events() { return events_; }

 private:
  // Returns the session and the client to the pool and destroys the pool,
  // which ends the pool's sessions, closes its connections and stops its
  // monitors.
  void Release() {
    if (!pool_) return;
    if (core_) core_->EndSession();
    core_.reset();
    mongoc_client_pool_push(pool_.get(), client_);
    pool_.reset();
  }

  // Made before the pool, so that the pool's connections are not among
  // those it spares; outlives the pool.
  DeadlineCarrier carrier_;
  const Deadline& deadline_;
  const milliseconds disconnect_bound_;
  ClientEvents events_;  // outlives the pool, which reports to it
  PoolHandle pool_;
  mongoc_client_t* client_ = nullptr;  // taken from pool_
  std::unique_ptr<ClientCore> core_;
};

std::expected<std::unique_ptr<Client>, base::Error> Client::Connect(std::string_view uri_text,
                                                                    const Deadline& deadline) {
  StartDriver();
  std::vector<std::string> secrets = SecretsOf(uri_text);
  const std::string uri_string(uri_text);

  bson_error_t error{};
  UriHandle uri(mongoc_uri_new_with_error(uri_string.c_str(), &error));
  if (!uri) return Fail("error parsing uri: " + mongo::Redact(error.message, secrets));
  if (DriverChangesMachineTrust()) {
    if (auto refused = RefuseMachineTrustOptions(uri_text); !refused) {
      return std::unexpected(refused.error());
    }
  }

  if (kFindSystemCa) TrustSystemCaBundle(uri.get());

  if (!HasOption(uri.get(), MONGOC_URI_CONNECTTIMEOUTMS)) {
    mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_CONNECTTIMEOUTMS, kConnectTimeoutMs);
  }
  ServerWait wait;
  wait.selection_timeout = milliseconds(mongoc_uri_get_option_as_int32(
      uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS, kServerSelectionTimeoutMs));
  wait.try_once =
      mongoc_uri_get_option_as_bool(uri.get(), MONGOC_URI_SERVERSELECTIONTRYONCE, false);
  // Waiting for a server is done here, where the deadline can end the wait,
  // in slices: one slice is all the pool itself waits.
  mongoc_uri_set_option_as_int32(
      uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS,
      static_cast<int32_t>(std::min<int64_t>(kSelectionSliceMs, wait.selection_timeout.count())));
  // The second attempt of an insert is ours, so that its wait for a new
  // primary is bounded like every other; the driver must not add its own.
  ClientCore::WriteSettings writes;
  writes.retry = mongoc_uri_get_option_as_bool(uri.get(), MONGOC_URI_RETRYWRITES, true);
  writes.acknowledged =
      mongoc_write_concern_is_acknowledged(mongoc_uri_get_write_concern(uri.get()));
  mongoc_uri_set_option_as_bool(uri.get(), MONGOC_URI_RETRYWRITES, false);
  // Likewise the second attempt of a read (collection_reads.h).
  mongoc_uri_set_option_as_bool(uri.get(), MONGOC_URI_RETRYREADS, false);

  auto impl = std::make_unique<Impl>(deadline, wait.selection_timeout);
  PoolHandle pool(mongoc_client_pool_new_with_error(uri.get(), &error));
  if (!pool) return Fail("error parsing uri: " + mongo::Redact(error.message, secrets));
  std::optional<std::string> compression_notice =
      CompressorNotice(RequestedCompressors(uri_text), BuildCompressors());
  if (compression_notice) compression_notice = mongo::Redact(*compression_notice, secrets);
  impl->Start(std::move(pool), std::move(secrets), wait, writes);
  auto client = std::unique_ptr<Client>(new Client(std::move(impl)));
  client->compression_notice_ = std::move(compression_notice);
  return client;
}

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Client::~Client() = default;

std::chrono::milliseconds Client::DisconnectBound() const { return impl_->disconnect_bound(); }

void Client::OnSessionsEnded(std::function<void()> hook) {
  impl_->events().OnSessionsEnded(std::move(hook));
}

Collection Client::GetCollection(std::string_view database, std::string_view name) {
  return Collection(impl_->core(), database, name);
}

namespace {

// Runs `send` (a driver call that sends the command `name` and returns
// whether it succeeded) once a server that takes writes is known. A call
// that failed before its command reached a server is made again when one
// can be, within the same wait; a command that was sent is never sent
// again.
template <typename Send>
ClientStatus SendOnce(ClientCore& core, std::string_view name, Send send) {
  const Clock::time_point give_up = core.GiveUpTime();
  auto ready = core.AwaitWritableServer(give_up);
  while (ready) {
    bson_error_t error{};
    ClientEvents::CommandCount count(core.events(), name);
    core.BeforeCall();
    if (send(&error)) return {};
    if (!core.NeverSent(error, count.started())) return std::unexpected(core.ErrorFrom(error));
    ready = core.AwaitServerAgain(give_up);
  }
  return std::unexpected(ready.error());
}

}  // namespace

ClientStatus Collection::Drop() {
  const auto operation = core_->StartOperation();
  if (!operation) return std::unexpected(operation.error());
  CollectionHandle collection = core_->GetCollection(database_, name_);
  return SendOnce(*core_, "drop", [&](bson_error_t* error) {
    // A collection that is not there is no failure.
    return mongoc_collection_drop_with_opts(collection.get(), nullptr, error) ||
           ServerCode(*error) == kNamespaceNotFound;
  });
}

std::expected<int64_t, ClientError> Collection::InsertMany(
    std::span<const std::string_view> documents, bool ordered) {
  const auto operation = core_->StartOperation();
  if (!operation) return std::unexpected(operation.error());
  return InsertDocuments(*core_, database_, name_, documents, ordered);
}

std::expected<std::string, ClientError> Collection::CreateIndex(std::string_view field) {
  const auto operation = core_->StartOperation();
  if (!operation) return std::unexpected(operation.error());
  CollectionHandle collection = core_->GetCollection(database_, name_);
  const std::string key(field);
  const std::string index_name = key + "_1";

  Bson keys, index, indexes, command;
  bson_append_int32(keys.get(), key.data(), static_cast<int>(key.size()), 1);
  BSON_APPEND_DOCUMENT(index.get(), "key", &*keys);
  BSON_APPEND_UTF8(index.get(), "name", index_name.c_str());
  BSON_APPEND_DOCUMENT(indexes.get(), "0", &*index);
  BSON_APPEND_UTF8(command.get(), "createIndexes", name_.c_str());
  BSON_APPEND_ARRAY(command.get(), "indexes", &*indexes);

  auto sent = SendOnce(*core_, "createIndexes", [&](bson_error_t* error) {
    Bson reply;
    return mongoc_collection_write_command_with_opts(collection.get(), &*command, nullptr,
                                                     reply.ForOutput(), error);
  });
  if (!sent) return std::unexpected(sent.error());
  return index_name;
}

ClientStatus Collection::Create() {
  const auto operation = core_->StartOperation();
  if (!operation) return std::unexpected(operation.error());
  CollectionHandle collection = core_->GetCollection(database_, name_);
  Bson command;
  BSON_APPEND_UTF8(command.get(), "create", name_.c_str());
  return SendOnce(*core_, "create", [&](bson_error_t* error) {
    Bson reply;
    // A collection that is there already is no failure.
    return mongoc_collection_write_command_with_opts(collection.get(), &*command, nullptr,
                                                     reply.ForOutput(), error) ||
           ServerCode(*error) == kNamespaceExists;
  });
}

std::expected<CollectionIdentity, ClientError> Collection::ReadIdentity() {
  const auto operation = core_->StartOperation();
  if (!operation) return std::unexpected(operation.error());
  return ReadCollectionIdentity(*core_, database_, name_);
}

std::expected<int64_t, ClientError> Collection::CountRecords(std::optional<int64_t> expected) {
  const auto operation = core_->StartOperation();
  if (!operation) return std::unexpected(operation.error());
  if (expected) {
    // A server without the figure (or one that refuses it) is counted.
    auto figure = CollectionRecordFigure(*core_, database_, name_);
    if (figure && *figure == *expected) return figure;
    if (!figure && core_->deadline().Passed()) return std::unexpected(figure.error());
  }
  return CountCollectionRecords(*core_, database_, name_);
}

bool Collection::WritesConfirmed() const { return core_->WritesAcknowledged(); }

}  // namespace mongo

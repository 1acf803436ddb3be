#include "mongo/client.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <thread>

#include "mongo/bulk_write_error.h"
#include "mongo/redact.h"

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

void InitDriverOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The driver's own log lines may quote the connection string; it says
    // nothing on its own, every failure reaches the user as an error value.
    mongoc_log_set_handler(nullptr, nullptr);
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

}  // namespace

std::expected<std::unique_ptr<Client>, base::Error> Client::Connect(std::string_view uri_text,
                                                                    const Deadline& deadline) {
  InitDriverOnce();
  const std::vector<std::string> secrets = PasswordForms(uri_text);
  const std::string uri_string(uri_text);

  bson_error_t error{};
  std::unique_ptr<mongoc_uri_t, decltype(&mongoc_uri_destroy)> uri(
      mongoc_uri_new_with_error(uri_string.c_str(), &error), &mongoc_uri_destroy);
  if (!uri) return base::Fail("error parsing uri: " + Redact(error.message, secrets));

  std::unique_ptr<Client> client(new Client());
  client->secrets_ = secrets;
  client->deadline_ = &deadline;
  if (!HasOption(uri.get(), MONGOC_URI_CONNECTTIMEOUTMS)) {
    mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_CONNECTTIMEOUTMS, kConnectTimeoutMs);
  }
  client->selection_timeout_ = milliseconds(mongoc_uri_get_option_as_int32(
      uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS, kServerSelectionTimeoutMs));
  // Waiting for a server is done here, where the deadline can end the wait;
  // the driver itself checks once per attempt.
  client->selection_tries_once_ =
      HasOption(uri.get(), MONGOC_URI_SERVERSELECTIONTRYONCE) &&
      mongoc_uri_get_option_as_bool(uri.get(), MONGOC_URI_SERVERSELECTIONTRYONCE, true);
  mongoc_uri_set_option_as_bool(uri.get(), MONGOC_URI_SERVERSELECTIONTRYONCE, true);

  client->client_.reset(mongoc_client_new_from_uri_with_error(uri.get(), &error));
  if (!client->client_) return base::Fail("error parsing uri: " + client->Hide(error.message));
  mongoc_client_set_error_api(client->client_.get(), MONGOC_ERROR_API_VERSION_2);
  client->stream_bound_.client = client->client_.get();
  client->stream_bound_.deadline = &deadline;
  mongoc_client_set_stream_initiator(client->client_.get(), InitiateBoundedStream,
                                     &client->stream_bound_);
  return client;
}

Client::~Client() {
  // The final disconnect is bound by no deadline.
  stream_bound_.deadline = nullptr;
}

Collection Client::GetCollection(std::string_view database, std::string_view name) {
  const std::string db(database), collection(name);
  return Collection(this,
                    mongoc_client_get_collection(client_.get(), db.c_str(), collection.c_str()));
}

std::string Client::Hide(std::string text) const { return Redact(std::move(text), secrets_); }

base::Error Client::ErrorFrom(const bson_error_t& error) const {
  if (deadline_->Passed()) return base::Error{kDeadlineExceeded};
  return base::Error{Hide(error.message)};
}

std::string Client::DescribeTopology(std::string_view selection_error) const {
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
    std::string last_error = LastErrorOf(selection_error, address);
    // Failures to connect come from our own initiator, in texts that may not
    // name the server.
    if (last_error.empty()) last_error = stream_bound_.LastConnectError(address);
    if (!last_error.empty()) text.append(", Last error: ").append(last_error);
    text += " }, ";
  }
  mongoc_server_descriptions_destroy_all(known, count);
  text += "]";
  return Hide(text);
}

base::Status Client::AwaitWritableServer() {
  if (deadline_->Passed()) return base::Fail(kDeadlineExceeded);
  const auto give_up = Clock::now() + selection_timeout_;
  // Between checks of a server the driver says only that none is due for a
  // check; the last check's errors are the ones worth showing.
  std::string server_errors;
  while (true) {
    bson_error_t error{};
    mongoc_server_description_t* server =
        mongoc_client_select_server(client_.get(), true, nullptr, &error);
    if (server != nullptr) {
      mongoc_server_description_destroy(server);
      return {};
    }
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

base::Status Collection::Drop() {
  if (auto ready = client_->AwaitWritableServer(); !ready) return ready;
  bson_error_t error{};
  if (mongoc_collection_drop_with_opts(collection_.get(), nullptr, &error)) return {};
  if (error.code == kNamespaceNotFound || std::string_view(error.message) == "ns not found") {
    return {};
  }
  return std::unexpected(client_->ErrorFrom(error));
}

std::expected<int64_t, base::Error> Collection::InsertMany(std::span<const bson_t* const> documents,
                                                           bool ordered) {
  if (auto ready = client_->AwaitWritableServer(); !ready) return std::unexpected(ready.error());
  bson_t options = BSON_INITIALIZER;
  BSON_APPEND_BOOL(&options, "ordered", ordered);
  // Documents go out byte for byte as built: field names are fixed by the
  // tool, and cell text passes through as the file holds it.
  BSON_APPEND_BOOL(&options, "validate", false);
  bson_t reply;
  bson_error_t error{};
  const bool inserted =
      mongoc_collection_insert_many(collection_.get(), const_cast<const bson_t**>(documents.data()),
                                    documents.size(), &options, &reply, &error);
  bson_destroy(&options);
  if (HasBulkWriteErrors(reply)) {
    std::string text = BulkWriteErrorText(reply);
    bson_destroy(&reply);
    return base::Fail(client_->Hide(std::move(text)));
  }
  bson_destroy(&reply);
  if (!inserted) return std::unexpected(client_->ErrorFrom(error));
  return static_cast<int64_t>(documents.size());
}

std::expected<std::string, base::Error> Collection::CreateIndex(const bson_t& keys) {
  if (auto ready = client_->AwaitWritableServer(); !ready) return std::unexpected(ready.error());
  char* name = mongoc_collection_keys_to_index_string(&keys);
  std::string index_name(name);
  bson_free(name);

  bson_t command = BSON_INITIALIZER;
  BSON_APPEND_UTF8(&command, "createIndexes", mongoc_collection_get_name(collection_.get()));
  bson_t indexes, index;
  BSON_APPEND_ARRAY_BEGIN(&command, "indexes", &indexes);
  BSON_APPEND_DOCUMENT_BEGIN(&indexes, "0", &index);
  BSON_APPEND_DOCUMENT(&index, "key", &keys);
  BSON_APPEND_UTF8(&index, "name", index_name.c_str());
  bson_append_document_end(&indexes, &index);
  bson_append_array_end(&command, &indexes);

  bson_error_t error{};
  const bool created = mongoc_collection_write_command_with_opts(collection_.get(), &command,
                                                                 nullptr, nullptr, &error);
  bson_destroy(&command);
  if (!created) return std::unexpected(client_->ErrorFrom(error));
  return index_name;
}

}  // namespace mongo

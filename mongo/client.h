// Client and Collection: the database client of one run.
//
// A thin owner of the C driver's handles. Every operation first checks the
// run deadline, then waits for a writable server (up to the string's server
// selection timeout, 30 s unless it says otherwise, and never past the
// deadline), then runs; the client's connections cut every network wait at
// the deadline. Failures come back as base::Error values whose text is the
// client's own, with the connection string's password hidden.
#pragma once

#include <mongoc/mongoc.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mongo/collection.h"
#include "mongo/deadline.h"
#include "mongo/deadline_stream.h"

namespace mongo {

class Collection;

class Client {
 public:
  // Parses the connection string and applies it: SRV and TXT lookups happen
  // here, no server is contacted yet. Failures read "error parsing uri: ..."
  // or "error validating uri: ...". `deadline` must outlive the client.
  [[nodiscard]] static std::expected<std::unique_ptr<Client>, base::Error> Connect(
      std::string_view uri, const Deadline& deadline);

  // Disconnects under no deadline at all, ignoring any error.
  ~Client();

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Collection GetCollection(std::string_view database, std::string_view name);

 private:
  friend class Collection;

  Client() = default;

  // Fails at once when the deadline has passed; otherwise waits for a
  // server that takes writes.
  [[nodiscard]] base::Status AwaitWritableServer();

  // The client's error as the text we show: the deadline's text when it has
  // passed, the password hidden always.
  base::Error ErrorFrom(const bson_error_t& error) const;
  std::string Hide(std::string text) const;

  std::string DescribeTopology(std::string_view selection_error) const;

  std::unique_ptr<mongoc_client_t, decltype(&mongoc_client_destroy)> client_{
      nullptr, &mongoc_client_destroy};
  const Deadline* deadline_ = nullptr;
  StreamBound stream_bound_;
  std::vector<std::string> secrets_;
  std::chrono::milliseconds selection_timeout_{30000};
  bool selection_tries_once_ = false;
};

class Collection final : public WritableCollection {
 public:
  [[nodiscard]] base::Status Drop() override;

  // A batch the server refused in part fails with the
  // "bulk write exception: ..." text.
  [[nodiscard]] std::expected<int64_t, base::Error> InsertMany(
      std::span<const bson_t* const> documents, bool ordered) override;

  [[nodiscard]] std::expected<std::string, base::Error> CreateIndex(const bson_t& keys) override;

 private:
  friend class Client;

  Collection(Client* client, mongoc_collection_t* collection)
      : client_(client), collection_(collection, &mongoc_collection_destroy) {}

  Client* client_;
  std::unique_ptr<mongoc_collection_t, decltype(&mongoc_collection_destroy)> collection_;
};

}  // namespace mongo

// Client and Collection: the database client of one run.
//
// A thin owner of the C driver's handles. Every operation first checks the
// run deadline, then waits for a server that takes writes (up to the
// string's server selection timeout, 30 s unless it says otherwise, and never
// past the deadline), then runs; the client's connections cut every
// network wait at the deadline. Failures come back as base::Error values
// whose text is the client's own, with the connection string's password
// hidden.
//
// An insert command that fails with an error after which a write is safe to
// send again (a network failure, a primary stepping down) is sent once more,
// with the same session and transaction number, to whichever server takes
// writes by then: the wait for it is the same bounded wait as above. When
// that wait runs out the insert fails with its first error; when the
// deadline passes, with the deadline's text. Drop and index creation are
// never sent twice. A string with retryWrites=false turns the second
// attempt off.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "mongo/collection.h"
#include "mongo/deadline.h"

namespace mongo {

class Collection;

class Client {
 public:
  // Parses the connection string and applies it: SRV and TXT lookups happen
  // here, no server is contacted yet. Failures read "error parsing uri: ...".
  // `deadline` must outlive the client.
  [[nodiscard]] static std::expected<std::unique_ptr<Client>, base::Error> Connect(
      std::string_view uri, const Deadline& deadline);

  // Ends the client's sessions and disconnects under no deadline at all,
  // ignoring any error.
  ~Client();

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The collection `name` of `database`. It must not outlive this client.
  Collection GetCollection(std::string_view database, std::string_view name);

  class Impl;

 private:
  explicit Client(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

class Collection final : public WritableCollection {
 public:
  [[nodiscard]] base::Status Drop() override;

  // A batch the server refused in part fails with the
  // "bulk write exception: ..." text.
  [[nodiscard]] std::expected<int64_t, base::Error> InsertMany(
      std::span<const std::string_view> documents, bool ordered) override;

  [[nodiscard]] std::expected<std::string, base::Error> CreateIndex(
      std::string_view field) override;

 private:
  friend class Client;

  Collection(Client::Impl* client, std::string_view database, std::string_view name)
      : client_(client), database_(database), name_(name) {}

  Client::Impl* client_;
  std::string database_;
  std::string name_;
};

}  // namespace mongo

// Client and Collection: the database client of one run.
//
// A thin owner of the C driver's pooled client, whose monitors check every
// server of the deployment on threads of their own, so that a server that
// drops packets holds up nothing but its own check. Every operation first
// checks the run deadline, then waits for a server that takes writes (up to
// the string's server selection timeout, 30 s unless it says otherwise, and
// never past the deadline), then runs. Once the deadline has passed, the
// client's connections are cut, so that an operation in flight ends at the
// deadline too. Failures come back as base::Error values whose text is the
// client's own, with the connection string's secrets hidden, and whose kind
// says what failed.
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

class ClientCore;
class Collection;

class Client {
 public:
  // Parses the connection string and applies it: SRV and TXT lookups happen
  // here, and the background checks of the servers start. Failures read
  // "error parsing uri: ...". `deadline` must outlive the client.
  [[nodiscard]] static std::expected<std::unique_ptr<Client>, base::Error> Connect(
      std::string_view uri, const Deadline& deadline);

  // Ends the client's sessions and disconnects, ignoring any error. The run
  // deadline does not bound it; it ends within the string's server
  // selection timeout (30 s unless it says otherwise), whatever the network
  // does.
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

  Collection(ClientCore* core, std::string_view database, std::string_view name)
      : core_(core), database_(database), name_(name) {}

  ClientCore* core_;
  std::string database_;
  std::string name_;
};

}  // namespace mongo

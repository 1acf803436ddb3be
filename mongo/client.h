// Client: the database client of one run, and the collections it hands out
// (mongo::Collection, collection.h).
//
// A thin owner of the C driver's pooled client, whose monitors check every
// server of the deployment on threads of their own, so that a server that
// drops packets holds up nothing but its own check. Every operation first
// checks the run deadline, then waits for a server that takes writes (up to
// the string's server selection timeout, 30 s unless it says otherwise, and
// never past the deadline), then runs; its network waits end at the
// deadline too (deadline_carrier.h). A deployment the driver cannot use at
// all (a server too old or too new for it) fails the wait at once, with the
// driver's reason. Failures come back as ClientError values (error.h) whose text is
// the client's own, with the connection string's secrets hidden, and whose
// kind says what failed.
//
// Inserts go out as insert_command.h says: one that fails with an error
// after which a write is safe to send again goes once more as the same
// write, each attempt with a server selection wait of its own, never past
// the deadline; with retryWrites=false or w=0, once. Drop, the creation of
// the collection and index creation are never sent twice. The reads of the
// collection's identity and record count go to the server that takes
// writes, and are sent once more after a failure that a read may be
// retried after (collection_reads.h), each attempt with a wait of its own
// as an insert's.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "mongo/collection.h"
#include "mongo/deadline.h"

namespace mongo {

class ClientCore;

class Client {
 public:
  // Parses the connection string and applies it: SRV and TXT lookups happen
  // here, and the background checks of the servers start. Failures read
  // "error parsing uri: ...". Where the driver would carry out a CA file or
  // revocation list of the string by changing the whole computer's trust
  // (Windows), the string is refused before anything is contacted
  // (machine_trust.h). `deadline` must outlive the client.
  [[nodiscard]] static std::expected<std::unique_ptr<Client>, base::Error> Connect(
      std::string_view uri, const Deadline& deadline);

  // Ends the client's sessions and disconnects, ignoring any error. The run
  // deadline does not bound it. It waits up to DisconnectBound() for a
  // server to end the sessions on; stopping the background checks of
  // servers that drop packets may then take up to the string's connect
  // timeout: a caller that must not wait that long bounds it itself.
  ~Client();

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The string's server selection timeout (30 s unless it says otherwise):
  // how long a disconnect may take when the network behaves.
  std::chrono::milliseconds DisconnectBound() const;

  // Calls `hook` once the disconnect has ended the client's sessions on a
  // server (the command got its answer or failed), on the disconnecting
  // thread. What the disconnect does after that only closes connections and
  // stops the background checks: a caller that needs none of it (the end of
  // the process) may stop there. A disconnect with no session to end (no
  // command of the client carried one: unacknowledged writes, a deployment
  // without sessions) calls it at once, before anything else; one that
  // finds no server to end the sessions on never calls it.
  void OnSessionsEnded(std::function<void()> hook);

  // The notice for compressors the string names that this build of the
  // driver does not have (compressors.h), or none. The run goes on without
  // them.
  const std::optional<std::string>& CompressionNotice() const { return compression_notice_; }

  // The collection `name` of `database`. It must not outlive this client.
  Collection GetCollection(std::string_view database, std::string_view name);

  class Impl;

 private:
  explicit Client(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
  std::optional<std::string> compression_notice_;
};

}  // namespace mongo

// ClientCore: what the operations of one client share. The driver's client
// taken from the pool, the run deadline and its carrier, the connection
// string's secrets and write settings, the wait for a server that takes
// writes, the session of the run's inserts and their transaction numbers.
//
// Made and owned by Client (client.h), which must outlive every operation;
// internal to mongo/ (its interface names driver types). Single-threaded:
// the operations run one after another on the caller's thread.
#pragma once

#include <mongoc/mongoc.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "mongo/client_events.h"
#include "mongo/deadline.h"
#include "mongo/deadline_carrier.h"
#include "mongo/driver_handles.h"
#include "mongo/error.h"
#include "mongo/server_wait.h"

namespace mongo {

class ClientCore {
 public:
  // What the connection string says of writes.
  struct WriteSettings {
    bool retry = true;         // retryWrites
    bool acknowledged = true;  // w is not 0
  };

  ClientCore(mongoc_client_t* client, const Deadline& deadline, DeadlineCarrier& carrier,
             ClientEvents& events, std::vector<std::string> secrets, ServerWait wait,
             WriteSettings writes)
      : client_(client),
        deadline_(deadline),
        carrier_(carrier),
        events_(events),
        secrets_(std::move(secrets)),
        wait_(wait),
        writes_(writes) {}

  ClientCore(const ClientCore&) = delete;
  ClientCore& operator=(const ClientCore&) = delete;

  const Deadline& deadline() const { return deadline_; }

  // Marks an operation under way while it lives, so that its network waits
  // end at the deadline (deadline_carrier.h). An operation that would start
  // after the deadline fails instead, before it is marked, so that nothing
  // is cut for it: the client's connections stay usable for its disconnect.
  [[nodiscard]] std::expected<DeadlineCarrier::Operation, ClientError> StartOperation();

  // Called before each driver call of an operation that may wait on the
  // network.
  void BeforeCall() const { carrier_.BeforeCall(client_); }

  ClientEvents& events() { return events_; }

  CollectionHandle GetCollection(const std::string& database, const std::string& name) {
    return CollectionHandle(mongoc_client_get_collection(client_, database.c_str(), name.c_str()));
  }

  // When a wait for a server that starts now gives up.
  std::chrono::steady_clock::time_point GiveUpTime() const {
    return std::chrono::steady_clock::now() + wait_.selection_timeout;
  }

  // Fails at once when the deadline has passed; otherwise waits for a server
  // that takes writes until `give_up` or the deadline (server_wait.h).
  [[nodiscard]] std::expected<WritableServer, ClientError> AwaitWritableServer(
      std::chrono::steady_clock::time_point give_up);

  // Whether a driver call that failed with `error`, having started
  // `commands_started` commands, never reached a server (client_error.h):
  // no command started, and the failure was the client's own (no server
  // chosen, no connection made). Such a call may be made again once the
  // wait for a server (AwaitServerAgain) finds one; when the driver found
  // the deployment unusable, that wait fails with its own text for it.
  bool NeverSent(const bson_error_t& error, int commands_started) const;

  // After a call that never reached a server: a short pause, then the wait
  // for a server that takes writes again, until `give_up`.
  [[nodiscard]] std::expected<WritableServer, ClientError> AwaitServerAgain(
      std::chrono::steady_clock::time_point give_up);

  // The driver's error as we show it (client_error.h).
  ClientError ErrorFrom(const bson_error_t& error) const;

  std::string Redact(std::string text) const;

  // The session of the run's inserts, started once a server is known; null
  // when the deployment does not support sessions now (each later call
  // tries again).
  mongoc_client_session_t* Session();

  // Whether an insert sent to `server` may be sent a second time: the
  // string allows it, the write is acknowledged, and the deployment takes
  // retryable writes, so that it carries a session and transaction number.
  // An unacknowledged write carries neither.
  bool RetriesWritesOn(const WritableServer& server) {
    return writes_.retry && writes_.acknowledged && server.takes_retryable_writes &&
           Session() != nullptr;
  }

  // Whether the server confirms the writes (w is not 0).
  bool WritesAcknowledged() const { return writes_.acknowledged; }

  int64_t NextTransactionNumber() { return ++transaction_number_; }

  // Returns the session to the driver; done before the client disconnects.
  void EndSession() { session_.reset(); }

 private:
  mongoc_client_t* client_;
  const Deadline& deadline_;
  DeadlineCarrier& carrier_;
  ClientEvents& events_;
  const std::vector<std::string> secrets_;
  const ServerWait wait_;
  const WriteSettings writes_;
  SessionHandle session_;
  int64_t transaction_number_ = 0;
};

}  // namespace mongo

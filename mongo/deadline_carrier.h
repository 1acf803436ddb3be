// DeadlineCarrier: makes the network waits of a client's operations end at
// the run deadline.
//
// The driver bounds its network waits by fixed timeouts only. How the
// deadline reaches them depends on the driver line:
// - 1.27 and later (2.x included) take a socket timeout per client. Before
//   each driver call of an operation it is set to the time left, and again
//   as each command of the call goes out (the driver applies it afresh to
//   every read: a new connection's handshake, its authentication, then the
//   command's reply), so every read and write of that call ends by the
//   deadline. A connection being opened then is bound by the string's
//   connectTimeoutMS instead.
// - Older lines take no such setting (Linux only, as the systems that ship
//   them are). While an operation is under way past the deadline, a thread
//   of the carrier's shuts down the process's TCP and Unix-domain
//   connections (platform/stream_connections.h), again every few
//   milliseconds until the operation ends, so that a blocked read, write or
//   connect returns at once. It spares the connections that were open when
//   the carrier was made (the process's own, inherited ones), and cuts
//   nothing while no operation is under way: the connections of a client
//   that is idle when the deadline passes stay usable for its disconnect.
//
// Internal to mongo/ (its interface names a driver type). Another system or
// driver line supplies its own way here, behind the same interface.
#pragma once

#include <mongoc/mongoc.h>

#include <atomic>
#include <memory>

#include "mongo/deadline.h"

namespace mongo {

class DeadlineCarrier {
 public:
  // Made before the client's pool, which it must outlive; `deadline` must
  // outlive it.
  explicit DeadlineCarrier(const Deadline& deadline);
  ~DeadlineCarrier();

  DeadlineCarrier(const DeadlineCarrier&) = delete;
  DeadlineCarrier& operator=(const DeadlineCarrier&) = delete;

  // Marks an operation under way for as long as it lives. Must not outlive
  // the carrier.
  class Operation {
   public:
    explicit Operation(DeadlineCarrier& carrier);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

   private:
    DeadlineCarrier& carrier_;
  };

  // Called before each driver call of an operation that may wait on the
  // network, on the client the call uses. Past the deadline, the call's
  // reads and writes get a millisecond.
  void BeforeCall(mongoc_client_t* client) const;

  // Called as each command goes out on `client`, on the thread that sends
  // it (the driver's command-started event): as BeforeCall while an
  // operation is under way, nothing otherwise (the disconnect is not bound
  // by the deadline).
  void BeforeCommand(mongoc_client_t* client) const;

 private:
  class Cutter;  // on driver lines without a socket timeout per client
  static std::unique_ptr<Cutter> MakeCutter(const Deadline& deadline);

  const Deadline& deadline_;
  std::unique_ptr<Cutter> cutter_;
  std::atomic<int> operations_{0};  // under way now
};

}  // namespace mongo

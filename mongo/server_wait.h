// Waiting for a server that takes writes.
//
// A pooled client's monitors check every server in the background; the
// wait only watches what they find. It looks in short slices (the pool is
// made with a server selection timeout of one slice) so that it ends within
// a slice of whichever comes first: the wait's own give-up time (the
// string's server selection timeout, 30 s unless it says otherwise, from
// the start of the wait) or the run deadline. A string with
// serverSelectionTryOnce=true makes it a single slice.
//
// Internal to mongo/ (its interface names a driver type).
#pragma once

#include <mongoc/mongoc.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "mongo/deadline.h"
#include "mongo/error.h"

namespace mongo {

// A server chosen for a write, with what its handshake told of it.
struct WritableServer {
  int32_t max_wire_version = 0;
  // A replica-set member, router or load balancer that supports sessions:
  // a write sent to it with a transaction number is applied at most once.
  bool takes_retryable_writes = false;
  int64_t max_document_bytes = 0;
  int64_t max_write_batch = 0;
  int64_t max_message_bytes = 0;
};

struct ServerWait {
  std::chrono::milliseconds selection_timeout;
  bool try_once = false;
};

// Waits until `client` knows a server that takes writes, `give_up` passes
// or `deadline` passes. The failures read "server selection error: server
// selection timeout, current topology: { ... }" (kind kSelectionTimeout) or
// "server selection error: context deadline exceeded, current topology:
// { ... }" (kind kDeadlineExceeded), with `describe_topology`'s text in the
// braces. Fails at once, with "context deadline exceeded", when the
// deadline has already passed, and as soon as the driver finds that it
// cannot use the deployment at all, with its reason in place of "server
// selection timeout" (such as "Server at HOST:PORT reports wire version 5,
// but this version of libmongoc requires at least 6 (MongoDB 3.6)"; kind
// kOther). The texts are the driver's, secrets not yet hidden. A server
// may still be returned as a monitor's check finds the deployment
// unusable (the driver's second look skips that test); the command's own
// choice of a server then fails before anything is sent (NeverSent in
// client_error.h), and the next wait fails as above.
[[nodiscard]] std::expected<WritableServer, ClientError> AwaitWritableServer(
    mongoc_client_t* client, const ServerWait& wait, std::chrono::steady_clock::time_point give_up,
    const Deadline& deadline, const std::function<std::string()>& describe_topology);

// Waits until `client` knows a server that could take a command that any
// member may answer (as the end of the client's sessions is), or until
// `give_up`; returns whether one is known.
bool AwaitAnyServer(mongoc_client_t* client, std::chrono::steady_clock::time_point give_up);

}  // namespace mongo

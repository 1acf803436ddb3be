// The text that names the servers a client knows, for a server selection
// failure: "Type: ReplicaSet, Servers: [{ Addr: host:27017, Type: Unknown,
// Last error: ... }, ]".
//
// Internal to mongo/ (its interface names a driver type).
#pragma once

#include <mongoc/mongoc.h>

#include <string>

#include "mongo/client_events.h"

namespace mongo {

// The deployment's kind as its known servers show it, and each server in
// the order the client learned of it, with what its background checks last
// reported when they did not succeed.
std::string DescribeTopology(mongoc_client_t* client, const ClientEvents& events);

}  // namespace mongo

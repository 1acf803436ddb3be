// The process's network connections, for shutting them down from another
// thread than the one that uses them: a read, write, poll or connect blocked
// on a connection that is shut down returns at once with an error.
//
// Connections count as TCP ones, and Unix-domain stream ones to a named
// socket (a server's, such as /tmp/mongodb-27017.sock): never a UDP socket
// (the resolver's), a listener, an unnamed local pair, a file, or a TCP
// connection to a name server (port 53, which the resolver may use). Descriptors
// 0 to 2 are never touched.
//
// Linux only: the connections are found in /proc/self/fd. Thread-safe.
#pragma once

#include <cstdint>
#include <set>

namespace platform {

// Identifies one connection for as long as it is open (its socket's inode
// number), whatever descriptor number it has.
using ConnectionId = uint64_t;

// The connections open now.
std::set<ConnectionId> OpenConnections();

// Shuts down, both ways, every connection open now that is not in
// `spared`. Each descriptor is duplicated before it is looked at, and the
// duplicate is what is judged and shut down: a number that its owner closes
// and reuses meanwhile never gets another connection cut by mistake.
void ShutDownConnections(const std::set<ConnectionId>& spared);

}  // namespace platform

// The process's TCP connections, for shutting them down from another thread
// than the one that uses them: a read, write, poll or connect blocked on a
// connection that is shut down returns at once with an error.
//
// Only TCP connections count: never a UDP socket (the resolver's), a local
// socket, a file, or a connection to a name server (port 53, which the
// resolver may use over TCP). Descriptors 0 to 2 are never touched.
//
// Linux only: the connections are found in /proc/self/fd. Thread-safe.
#pragma once

#include <cstdint>
#include <set>

namespace platform {

// Identifies one connection for as long as it is open (its socket's inode
// number), whatever descriptor number it has.
using ConnectionId = uint64_t;

// The TCP connections open now.
std::set<ConnectionId> OpenTcpConnections();

// Shuts down, both ways, every TCP connection open now that is not in
// `spared`. Each descriptor is duplicated before it is looked at, and the
// duplicate is what is judged and shut down: a number that its owner closes
// and reuses meanwhile never gets another connection cut by mistake.
void ShutDownTcpConnections(const std::set<ConnectionId>& spared);

}  // namespace platform

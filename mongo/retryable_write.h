// Which failures of a write command may be sent again.
//
// A write that carries a session and a transaction number may be sent a
// second time after a failure that leaves its outcome unknown or that the
// server marks as safe to retry: the server applies it at most once. Used by
// the client (client.cc); a libbson type in its interface, so it stays
// inside mongo/.
#pragma once

#include <bson/bson.h>

#include <cstdint>

namespace mongo {

// Whether a write command that ended with (`ok`, `error`, `reply`) may be
// retried. `reply` is the server's answer or the driver's summary of it
// (empty after a network failure);
// `max_wire_version` is that of the server that answered. Servers from wire
// version 9 on label such errors themselves; older ones are judged by code.
bool IsRetryableWriteError(bool ok, const bson_error_t& error, const bson_t& reply,
                           int32_t max_wire_version);

}  // namespace mongo

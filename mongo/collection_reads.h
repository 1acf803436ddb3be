// The reads of a collection that let a run see another client's hand in it
// (collection.h): its identity, from listCollections, and the number of its
// records, from an aggregate that counts them or, cheaper, the figure the
// collection keeps (an aggregate of $collStats' count, summed over the
// shards: no scan, but a sharded cluster's may count documents in the
// middle of a move twice).
//
// Each is one read command to the server that takes writes (so that it sees
// the run's own inserts), bound to the run deadline. A command that never
// reached a server is sent when one can be, within the string's server
// selection timeout; one that failed with an error that a read may be
// retried after (retryable_read.h) is sent once more, after a wait for a
// server of its own as long. When that wait runs out the read fails with
// its first error; when the deadline passes, with the deadline's text.
// Nothing is written.
//
// Internal to mongo/.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "mongo/client_core.h"
#include "mongo/collection.h"
#include "mongo/error.h"

namespace mongo {

// The identity of `collection` of `database` now.
[[nodiscard]] std::expected<CollectionIdentity, ClientError> ReadCollectionIdentity(
    ClientCore& core, const std::string& database, const std::string& collection);

// How many records `collection` of `database` holds now; 0 when it does not
// exist.
[[nodiscard]] std::expected<int64_t, ClientError> CountCollectionRecords(
    ClientCore& core, const std::string& database, const std::string& collection);

// The number of records `collection` of `database` says it holds, without
// counting them; 0 when it does not exist.
[[nodiscard]] std::expected<int64_t, ClientError> CollectionRecordFigure(
    ClientCore& core, const std::string& database, const std::string& collection);

// The identity that a listCollections `reply` filtered by the collection's
// name describes; a reply of another form is an error.
[[nodiscard]] std::expected<CollectionIdentity, ClientError> IdentityFromReply(const bson_t& reply);

// The count that a counting aggregate's `reply` gives.
[[nodiscard]] std::expected<int64_t, ClientError> CountFromReply(const bson_t& reply);

// The figure that a $collStats count's `reply` gives, summed over its
// documents (one a shard).
[[nodiscard]] std::expected<int64_t, ClientError> FigureFromReply(const bson_t& reply);

}  // namespace mongo

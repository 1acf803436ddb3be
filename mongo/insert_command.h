// The insert of a list of encoded documents, as write commands that may be
// sent twice.
//
// The documents go out in as few insert commands as the server's limits
// allow (insert_split.h; where a handshake leaves a limit out, the driver's
// own default), each as one call of the driver. An acknowledged command to
// a deployment that takes retryable writes carries a session and a
// transaction number; when it fails with an error after which a write is
// safe to send again (retryable_write.h) it goes once more, with the same
// session and transaction number, to whichever server takes writes then:
// the server applies it at most once. A command that never reached a server
// (no server could be chosen, or the connection failed before it was sent)
// is sent when one can be. The waits of the first attempt share one bound,
// the string's server selection timeout from the command's start; the
// second attempt has a wait of its own as long, from the moment the first
// failed. The run deadline bounds them all.
//
// Each driver call must send exactly one command: a call the driver split
// into several would give each the same transaction number, and the server
// would skip all but the first as already applied. Such a call fails the
// insert instead of being counted.
//
// Internal to mongo/.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "mongo/client_core.h"
#include "mongo/error.h"

namespace mongo {

// Inserts `documents` into `collection` of `database`; returns how many were
// stored. A list the server refused in part fails with the "bulk write
// exception: ..." text (kind kDuplicateKeys when a record's key was held
// already, kRejectedRecords otherwise); unordered, every command is
// still sent.
[[nodiscard]] std::expected<int64_t, ClientError> InsertDocuments(
    ClientCore& core, const std::string& database, const std::string& collection,
    std::span<const std::string_view> documents, bool ordered);

// The text of an insert call that the driver sent as `commands` commands.
std::string SplitInsertMessage(int commands);

}  // namespace mongo

// ClientError: a failure of the database client, as its calls return it:
// the complete message of base::Error, and the kind of failure, so that
// code in mongo/ that acts on a failure (whether an insert may be sent
// again, whether a command reached a server) never reads the message to
// find out. Callers above mongo/ read the message alone; a ClientError
// converts to a base::Error wherever one is expected.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "base/error.h"

namespace mongo {

enum class ErrorKind {
  kOther,             // none of the kinds below (bad input, a setting)
  kDeadlineExceeded,  // the run's deadline passed before the operation ended
  kSelectionTimeout,  // no database server that could take the operation answered in time
  kNetwork,           // a connection failed; the operation may or may not have taken effect
  kServer,            // the database server answered the operation with an error
  kRejectedRecords,   // the server refused some records, or did not confirm the write
  kDuplicateKeys,     // as kRejectedRecords, and some records' keys were held already
};

struct ClientError : base::Error {
  ErrorKind kind = ErrorKind::kOther;
};

// Result of a client call that produces nothing but may fail.
using ClientStatus = std::expected<void, ClientError>;

inline std::unexpected<ClientError> Fail(std::string message, ErrorKind kind = ErrorKind::kOther) {
  return std::unexpected<ClientError>(ClientError{{std::move(message)}, kind});
}

}  // namespace mongo

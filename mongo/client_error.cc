#include "mongo/client_error.h"

#include <mongoc/mongoc.h>

#include "mongo/redact.h"

namespace mongo {

namespace {

bool IsServerAnswer(const bson_error_t& error) {
  return error.domain == MONGOC_ERROR_SERVER || error.domain == MONGOC_ERROR_WRITE_CONCERN;
}

// The driver's finding, as it chose a server, that a server's wire versions
// do not overlap its own ("Server at HOST:PORT reports wire version 5, but
// this version of libmongoc requires at least 6 (MongoDB 3.6)"): it then
// chooses none, and sends nothing.
bool IsUnusableDeployment(const bson_error_t& error) {
  return error.domain == MONGOC_ERROR_PROTOCOL &&
         error.code == MONGOC_ERROR_PROTOCOL_BAD_WIRE_VERSION;
}

}  // namespace

ErrorKind KindOf(const bson_error_t& error, const Deadline& deadline) {
  if (IsServerAnswer(error)) return ErrorKind::kServer;
  if (deadline.Passed()) return ErrorKind::kDeadlineExceeded;
  if (error.domain == MONGOC_ERROR_SERVER_SELECTION) return ErrorKind::kSelectionTimeout;
  if (error.domain == MONGOC_ERROR_STREAM || (error.domain == MONGOC_ERROR_PROTOCOL &&
                                              error.code == MONGOC_ERROR_PROTOCOL_INVALID_REPLY)) {
    return ErrorKind::kNetwork;
  }
  return ErrorKind::kOther;
}

ClientError FromDriver(const bson_error_t& error, const Deadline& deadline,
                       const std::vector<std::string>& secrets) {
  const ErrorKind kind = KindOf(error, deadline);
  if (kind == ErrorKind::kDeadlineExceeded) return ClientError{{kDeadlineExceededText}, kind};
  return ClientError{{Redact(error.message, secrets)}, kind};
}

bool NeverSent(const bson_error_t& error, int commands_started, const Deadline& deadline) {
  if (commands_started != 0) return false;
  const ErrorKind kind = KindOf(error, deadline);
  // The command's own choice of a server can find the deployment unusable
  // when the wait for a server just before it did not: the wait's second
  // look, under the topology's lock, skips that test and can take a server
  // from a description that a monitor's check has just made. The
  // wait that follows finds it, and fails with its usual text.
  return kind == ErrorKind::kSelectionTimeout || kind == ErrorKind::kNetwork ||
         (kind == ErrorKind::kOther && IsUnusableDeployment(error));
}

uint32_t ServerCode(const bson_error_t& error) { return IsServerAnswer(error) ? error.code : 0; }

}  // namespace mongo

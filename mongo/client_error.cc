#include "mongo/client_error.h"

#include <mongoc/mongoc.h>

#include "mongo/redact.h"

namespace mongo {

namespace {

bool IsServerAnswer(const bson_error_t& error) {
  return error.domain == MONGOC_ERROR_SERVER || error.domain == MONGOC_ERROR_WRITE_CONCERN;
}

}  // namespace

base::ErrorKind KindOf(const bson_error_t& error, const Deadline& deadline) {
  if (IsServerAnswer(error)) return base::ErrorKind::kServer;
  if (deadline.Passed()) return base::ErrorKind::kDeadlineExceeded;
  if (error.domain == MONGOC_ERROR_SERVER_SELECTION) return base::ErrorKind::kSelectionTimeout;
  if (error.domain == MONGOC_ERROR_STREAM || (error.domain == MONGOC_ERROR_PROTOCOL &&
                                              error.code == MONGOC_ERROR_PROTOCOL_INVALID_REPLY)) {
    return base::ErrorKind::kNetwork;
  }
  return base::ErrorKind::kOther;
}

base::Error FromDriver(const bson_error_t& error, const Deadline& deadline,
                       const std::vector<std::string>& secrets) {
  const base::ErrorKind kind = KindOf(error, deadline);
  if (kind == base::ErrorKind::kDeadlineExceeded) return base::Error{kDeadlineExceeded, kind};
  return base::Error{Redact(error.message, secrets), kind};
}

uint32_t ServerCode(const bson_error_t& error) { return IsServerAnswer(error) ? error.code : 0; }

}  // namespace mongo

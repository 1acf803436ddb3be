#include "mongo/retryable_read.h"

#include <mongoc/mongoc.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace mongo {

namespace {

// The node is shutting down, stepping down or no longer primary, the
// network failed between members, or a majority read is not possible yet.
constexpr std::array<uint32_t, 13> kRetryableCodes = {6,    7,     89,    91,    134,   189,  262,
                                                      9001, 10107, 11600, 11602, 13435, 13436};

}  // namespace

bool IsRetryableReadError(const bson_error_t& error) {
  if (error.domain == MONGOC_ERROR_STREAM || (error.domain == MONGOC_ERROR_PROTOCOL &&
                                              error.code == MONGOC_ERROR_PROTOCOL_INVALID_REPLY)) {
    return true;
  }
  return error.domain == MONGOC_ERROR_SERVER &&
         std::find(kRetryableCodes.begin(), kRetryableCodes.end(), error.code) !=
             kRetryableCodes.end();
}

}  // namespace mongo

#include "mongo/retryable_write.h"

#include <mongoc/mongoc.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace mongo {

namespace {

// Wire version from which servers add the RetryableWriteError label.
constexpr int32_t kLabellingWireVersion = 9;

// Codes of errors after which a write is safe to send again, for servers
// that do not label them: the node is shutting down, stepping down or no
// longer primary, or the network failed between members.
constexpr std::array<int32_t, 12> kRetryableCodes = {6,    7,     89,    91,    189,   262,
                                                     9001, 10107, 11600, 11602, 13435, 13436};

bool HasRetryableLabel(const bson_t& reply) {
  bson_iter_t iter, label;
  if (!bson_iter_init_find(&iter, &reply, "errorLabels") || !BSON_ITER_HOLDS_ARRAY(&iter) ||
      !bson_iter_recurse(&iter, &label)) {
    return false;
  }
  while (bson_iter_next(&label)) {
    if (BSON_ITER_HOLDS_UTF8(&label) &&
        std::string_view(bson_iter_utf8(&label, nullptr)) == "RetryableWriteError") {
      return true;
    }
  }
  return false;
}

int32_t IntField(const bson_iter_t& iter) {
  return BSON_ITER_HOLDS_NUMBER(&iter) ? static_cast<int32_t>(bson_iter_as_int64(&iter)) : 0;
}

bool HasWriteErrors(const bson_t& reply) {
  bson_iter_t iter;
  return bson_iter_init_find(&iter, &reply, "writeErrors") && BSON_ITER_HOLDS_ARRAY(&iter) &&
         bson_iter_recurse(&iter, &iter) && bson_iter_next(&iter);
}

// The codes of the server's errors that decide a retry: the command's own
// failure (ok: 0, which the driver reports as a server error while no record
// was refused), and its write concern errors, as the server gives one
// ("writeConcernError") or the driver gathers them ("writeConcernErrors").
// A record's own write error never counts, whatever its code.
std::vector<int32_t> ErrorCodes(const bson_error_t& error, const bson_t& reply) {
  std::vector<int32_t> codes;
  if (error.domain == MONGOC_ERROR_SERVER && !HasWriteErrors(reply)) {
    codes.push_back(static_cast<int32_t>(error.code));
  }
  bson_iter_t iter, child;
  if (bson_iter_init_find(&iter, &reply, "writeConcernError") && BSON_ITER_HOLDS_DOCUMENT(&iter) &&
      bson_iter_recurse(&iter, &child) && bson_iter_find(&child, "code")) {
    codes.push_back(IntField(child));
  }
  if (bson_iter_init_find(&iter, &reply, "writeConcernErrors") && BSON_ITER_HOLDS_ARRAY(&iter) &&
      bson_iter_recurse(&iter, &child)) {
    while (bson_iter_next(&child)) {
      bson_iter_t entry;
      if (BSON_ITER_HOLDS_DOCUMENT(&child) && bson_iter_recurse(&child, &entry) &&
          bson_iter_find(&entry, "code")) {
        codes.push_back(IntField(entry));
      }
    }
  }
  return codes;
}

}  // namespace

bool IsRetryableWriteError(bool ok, const bson_error_t& error, const bson_t& reply,
                           int32_t max_wire_version) {
  if (!ok && (error.domain == MONGOC_ERROR_STREAM ||
              (error.domain == MONGOC_ERROR_PROTOCOL &&
               error.code == MONGOC_ERROR_PROTOCOL_INVALID_REPLY))) {
    return true;
  }
  // Servers put the label on the reply, beside a failure of the command
  // itself or of its write concern, never for a record's write error.
  if (HasRetryableLabel(reply)) return true;
  if (max_wire_version >= kLabellingWireVersion) return false;
  for (const int32_t code : ErrorCodes(error, reply)) {
    if (std::find(kRetryableCodes.begin(), kRetryableCodes.end(), code) != kRetryableCodes.end()) {
      return true;
    }
  }
  return false;
}

}  // namespace mongo

// Connections whose every wait ends by the run deadline.
//
// The C driver bounds its waits only by fixed timeouts. Installing this
// stream initiator on a client makes each new connection's dial and TLS
// handshake, and every later read, write and poll on it, wait no longer than
// the time left before the deadline; once it has passed, they fail at once.
// Setting the deadline to null lifts the bound (for the final disconnect).
#pragma once

#include <mongoc/mongoc.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "mongo/deadline.h"

namespace mongo {

struct StreamBound {
  mongoc_client_t* client = nullptr;   // the client whose default transport is wrapped
  const Deadline* deadline = nullptr;  // null: no bound
  // The last failure to connect to each server ("host:port"), until a
  // connection to it succeeds.
  std::map<std::string, std::string, std::less<>> connect_errors;

  std::string LastConnectError(std::string_view address) const {
    const auto found = connect_errors.find(address);
    return found == connect_errors.end() ? "" : found->second;
  }
};

// A mongoc_stream_initiator_t; `user_data` is a StreamBound that outlives the
// client. It never fails: a connection that could not be made (its error kept
// in the StreamBound) hangs up at its first use.
mongoc_stream_t* InitiateBoundedStream(const mongoc_uri_t* uri, const mongoc_host_list_t* host,
                                       void* user_data, bson_error_t* error);

}  // namespace mongo

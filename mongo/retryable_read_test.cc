#include "mongo/retryable_read.h"

#include <mongoc/mongoc.h>

#include <gtest/gtest.h>

namespace mongo {
namespace {

TEST(RetryableReadTest, WhichFailuresMayBeSentAgain) {
  struct Case {
    const char* what;
    uint32_t domain;
    uint32_t code;
    bool retryable;
  };
  const Case cases[] = {
      {"connection lost", MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_SOCKET, true},
      {"reply cut short", MONGOC_ERROR_PROTOCOL, MONGOC_ERROR_PROTOCOL_INVALID_REPLY, true},
      {"not primary", MONGOC_ERROR_SERVER, 10107, true},
      {"shutting down", MONGOC_ERROR_SERVER, 91, true},
      {"majority read not yet possible", MONGOC_ERROR_SERVER, 134, true},
      {"not authorized", MONGOC_ERROR_SERVER, 13, false},
      {"unknown command", MONGOC_ERROR_SERVER, 59, false},
      // The same number from the client itself is no answer of a server.
      {"client's own code 91", MONGOC_ERROR_CLIENT, 91, false},
      {"no server chosen", MONGOC_ERROR_SERVER_SELECTION, MONGOC_ERROR_SERVER_SELECTION_FAILURE,
       false},
  };
  for (const Case& c : cases) {
    bson_error_t error{};
    error.domain = c.domain;
    error.code = c.code;
    EXPECT_EQ(IsRetryableReadError(error), c.retryable) << c.what;
  }
}

}  // namespace
}  // namespace mongo

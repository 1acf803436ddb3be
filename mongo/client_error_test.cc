#include "mongo/client_error.h"

#include <mongoc/mongoc.h>

#include <chrono>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace mongo {
namespace {

bson_error_t DriverError(uint32_t domain, uint32_t code, const char* message) {
  bson_error_t error{};
  error.domain = domain;
  error.code = code;
  std::strncpy(error.message, message, sizeof error.message - 1);
  return error;
}

TEST(ClientErrorTest, KindsAndTexts) {
  const Deadline running(std::chrono::hours(1));
  const Deadline passed(std::chrono::seconds(0));
  const std::vector<std::string> secrets{"hunter2"};
  struct Case {
    bson_error_t error;
    const Deadline& deadline;
    base::ErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {DriverError(MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_SOCKET, "socket error"), running,
       base::ErrorKind::kNetwork, "socket error"},
      {DriverError(MONGOC_ERROR_PROTOCOL, MONGOC_ERROR_PROTOCOL_INVALID_REPLY, "bad reply"),
       running, base::ErrorKind::kNetwork, "bad reply"},
      {DriverError(MONGOC_ERROR_SERVER_SELECTION, MONGOC_ERROR_SERVER_SELECTION_FAILURE,
                   "No suitable servers"),
       running, base::ErrorKind::kSelectionTimeout, "No suitable servers"},
      {DriverError(MONGOC_ERROR_SERVER, 10107, "not primary"), running, base::ErrorKind::kServer,
       "not primary"},
      {DriverError(MONGOC_ERROR_WRITE_CONCERN, 64, "waiting for replication timed out"), running,
       base::ErrorKind::kServer, "waiting for replication timed out"},
      {DriverError(MONGOC_ERROR_CLIENT, MONGOC_ERROR_CLIENT_AUTHENTICATE,
                   "Authentication failed for user:hunter2"),
       running, base::ErrorKind::kOther, "Authentication failed for user:xxxxx"},
      // Once the deadline has passed, whatever failed on our side was cut
      // by it; the server's own answers keep their text.
      {DriverError(MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_SOCKET, "socket error"), passed,
       base::ErrorKind::kDeadlineExceeded, "context deadline exceeded"},
      {DriverError(MONGOC_ERROR_CLIENT, MONGOC_ERROR_CLIENT_AUTHENTICATE, "auth cut"), passed,
       base::ErrorKind::kDeadlineExceeded, "context deadline exceeded"},
      {DriverError(MONGOC_ERROR_SERVER, 11000, "duplicate key"), passed, base::ErrorKind::kServer,
       "duplicate key"},
  };
  for (const Case& c : cases) {
    const base::Error error = FromDriver(c.error, c.deadline, secrets);
    EXPECT_EQ(error.kind, c.kind) << c.error.message;
    EXPECT_EQ(error.message, c.text);
  }
}

TEST(ClientErrorTest, ServerCodeOnlyFromTheServer) {
  EXPECT_EQ(ServerCode(DriverError(MONGOC_ERROR_SERVER, 26, "ns not found")), 26u);
  EXPECT_EQ(ServerCode(DriverError(MONGOC_ERROR_STREAM, 26, "socket")), 0u);
}

}  // namespace
}  // namespace mongo

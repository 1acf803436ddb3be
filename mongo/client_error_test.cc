/*
 * Feeds hand-built driver errors to FromDriver, NeverSent and ServerCode, so that no server or
 * connection is needed. The first two tests are tables: each row pairs an error with a deadline
 * that is still running or has passed, and names the result expected. Rows that differ only in the
 * deadline, the domain or the count of commands show which of these decides the outcome.
 */
#include "mongo/client_error.h"

#include <mongoc/mongoc.h>

#include <chrono>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace mongo {
namespace {

// The struct starts zeroed and the copy stops one byte short of the buffer, so the text stays
// terminated even when `message` is too long and gets cut.
bson_error_t DriverError(uint32_t domain, uint32_t code, const char* message) {
  bson_error_t error{};
  error.domain = domain;
  error.code = code;
  std::strncpy(error.message, message, sizeof error.message - 1);
  return error;
}

// Covers the order of the tests in KindOf: the server's answer comes before the deadline, and the
// deadline before the domains of the client's own failures. That is why "duplicate key" stays
// kServer after the deadline, while a socket error changes from kNetwork to kDeadlineExceeded and
// loses its text.
TEST(ClientErrorTest, KindsAndTexts) {
  const Deadline running(std::chrono::hours(1));
  const Deadline passed(std::chrono::seconds(0));
  const std::vector<std::string> secrets{"hunter2"};
  // Holds the deadline by reference, so `running` and `passed` must outlive the table.
  struct Case {
    bson_error_t error;
    const Deadline& deadline;
    ErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {DriverError(MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_SOCKET, "socket error"), running,
       ErrorKind::kNetwork, "socket error"},
      {DriverError(MONGOC_ERROR_PROTOCOL, MONGOC_ERROR_PROTOCOL_INVALID_REPLY, "bad reply"),
       running, ErrorKind::kNetwork, "bad reply"},
      {DriverError(MONGOC_ERROR_SERVER_SELECTION, MONGOC_ERROR_SERVER_SELECTION_FAILURE,
                   "No suitable servers"),
       running, ErrorKind::kSelectionTimeout, "No suitable servers"},
      {DriverError(MONGOC_ERROR_SERVER, 10107, "not primary"), running, ErrorKind::kServer,
       "not primary"},
      {DriverError(MONGOC_ERROR_WRITE_CONCERN, 64, "waiting for replication timed out"), running,
       ErrorKind::kServer, "waiting for replication timed out"},
      {DriverError(MONGOC_ERROR_CLIENT, MONGOC_ERROR_CLIENT_AUTHENTICATE,
                   "Authentication failed for user:hunter2"),
       running, ErrorKind::kOther, "Authentication failed for user:xxxxx"},
      // Once the deadline has passed, whatever failed on our side was cut
      // by it; the server's own answers keep their text.
      {DriverError(MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_SOCKET, "socket error"), passed,
       ErrorKind::kDeadlineExceeded, "context deadline exceeded"},
      {DriverError(MONGOC_ERROR_CLIENT, MONGOC_ERROR_CLIENT_AUTHENTICATE, "auth cut"), passed,
       ErrorKind::kDeadlineExceeded, "context deadline exceeded"},
      {DriverError(MONGOC_ERROR_SERVER, 11000, "duplicate key"), passed, ErrorKind::kServer,
       "duplicate key"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after one fails; the driver's text tells
  // which row it was.
  for (const Case& c : cases) {
    const ClientError error = FromDriver(c.error, c.deadline, secrets);
    EXPECT_EQ(error.kind, c.kind) << c.error.message;
    EXPECT_EQ(error.message, c.text);
  }
}

// A true result needs all of these: no command started, a deadline still running, and a failure to
// select, connect to or use a server. The socket error with 1 command started fails the first
// condition, and the one with 0 started after the deadline fails the second.
TEST(ClientErrorTest, NeverSentOnlyWhenNoServerWasChosenOrReached) {
  const Deadline running(std::chrono::hours(1));
  const Deadline passed(std::chrono::seconds(0));
  // NeverSent decides by domain and code; this text only labels a failing row.
  const bson_error_t too_old =
      DriverError(MONGOC_ERROR_PROTOCOL, MONGOC_ERROR_PROTOCOL_BAD_WIRE_VERSION,
                  "Server at 127.0.0.1:27017 reports wire version 5, but this version of "
                  "libmongoc requires at least 6 (MongoDB 3.6)");
  struct Case {
    bson_error_t error;
    int commands_started;
    const Deadline& deadline;
    bool never_sent;
  };
  const Case cases[] = {
      {DriverError(MONGOC_ERROR_SERVER_SELECTION, MONGOC_ERROR_SERVER_SELECTION_FAILURE,
                   "No suitable servers"),
       0, running, true},
      {DriverError(MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_CONNECT, "connection refused"), 0,
       running, true},
      // The command's own choice of a server found the deployment unusable.
      {too_old, 0, running, true},
      {too_old, 0, passed, false},
      {DriverError(MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_SOCKET, "socket error"), 1, running,
       false},
      {DriverError(MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_SOCKET, "socket error"), 0, passed,
       false},
      {DriverError(MONGOC_ERROR_SERVER, 10107, "not primary"), 0, running, false},
      {DriverError(MONGOC_ERROR_CLIENT, MONGOC_ERROR_CLIENT_AUTHENTICATE, "auth failed"), 0,
       running, false},
      // A server chosen, too old for an option of the command: the same
      // code in another domain.
      {DriverError(MONGOC_ERROR_COMMAND, MONGOC_ERROR_PROTOCOL_BAD_WIRE_VERSION,
                   "The selected server does not support hint for update"),
       0, running, false},
  };
  for (const Case& c : cases) {
    // The count is printed too because "socket error" appears in two rows, with 1 and with 0
    // started.
    EXPECT_EQ(NeverSent(c.error, c.commands_started, c.deadline), c.never_sent)
        << c.error.message << ", " << c.commands_started << " started";
  }
}

// Both errors carry the number 26, so only the domain can make the second result 0.
TEST(ClientErrorTest, ServerCodeOnlyFromTheServer) {
  EXPECT_EQ(ServerCode(DriverError(MONGOC_ERROR_SERVER, 26, "ns not found")), 26u);
  EXPECT_EQ(ServerCode(DriverError(MONGOC_ERROR_STREAM, 26, "socket")), 0u);
}

}  // namespace
}  // namespace mongo

#include "mongo/server_wait.h"

#include <algorithm>
#include <string_view>
#include <thread>

#include "mongo/document_arena.h"
#include "mongo/driver_handles.h"

namespace mongo {

namespace {

using Clock = std::chrono::steady_clock;

// What the driver takes a server to allow when its handshake does not say,
// and so splits commands by: the tool splits them the same way.
constexpr int64_t kDefaultMaxDocumentBytes = kMaxDocumentSize;
constexpr int64_t kDefaultMaxWriteBatch = 1000;
constexpr int64_t kDefaultMaxMessageBytes = 48000000;
// The first wire version whose servers take retryable writes.
constexpr int32_t kRetryableWritesWireVersion = 6;
// Load balancing needs servers of wire version 13 or newer; a load balancer
// itself answers no checks, so its description carries none.
constexpr int32_t kLoadBalancedWireVersion = 13;
// Within this much of the deadline, each look notes the servers first.
constexpr int32_t kDescribeBeforeDeadlineMs = 1000;
// A slice that ends at once (a deployment the driver cannot use at all) is
// not looked at again before this pause.
constexpr std::chrono::milliseconds kShortestLook{20};

int64_t IntegerField(const bson_t& document, const char* key, int64_t otherwise) {
  bson_iter_t iter;
  if (bson_iter_init_find(&iter, &document, key) && BSON_ITER_HOLDS_NUMBER(&iter)) {
    return bson_iter_as_int64(&iter);
  }
  return otherwise;
}

// What a server description says of the server, for writes.
WritableServer Describe(const mongoc_server_description_t* server) {
  const bson_t* hello = mongoc_server_description_hello_response(server);
  const std::string_view type = mongoc_server_description_type(server);
  WritableServer described;
  described.max_wire_version = static_cast<int32_t>(IntegerField(*hello, "maxWireVersion", 0));
  described.max_document_bytes =
      IntegerField(*hello, "maxBsonObjectSize", kDefaultMaxDocumentBytes);
  described.max_write_batch = IntegerField(*hello, "maxWriteBatchSize", kDefaultMaxWriteBatch);
  described.max_message_bytes =
      IntegerField(*hello, "maxMessageSizeBytes", kDefaultMaxMessageBytes);
  if (type == "LoadBalancer") {
    described.max_wire_version = std::max(described.max_wire_version, kLoadBalancedWireVersion);
    described.takes_retryable_writes = true;
  } else {
    described.takes_retryable_writes = type != "Standalone" &&
                                       described.max_wire_version >= kRetryableWritesWireVersion &&
                                       bson_has_field(hello, "logicalSessionTimeoutMinutes");
  }
  return described;
}

// Sleeps until a look that began at `looked` may be followed by the next,
// or until `limit`.
void PauseBeforeNextLook(Clock::time_point looked, Clock::time_point limit) {
  const Clock::time_point next = std::min(looked + kShortestLook, limit);
  if (next > Clock::now()) std::this_thread::sleep_until(next);
}

}  // namespace

std::expected<WritableServer, ClientError> AwaitWritableServer(
    mongoc_client_t* client, const ServerWait& wait, Clock::time_point give_up,
    const Deadline& deadline, const std::function<std::string()>& describe_topology) {
  if (deadline.Passed()) return Fail(kDeadlineExceededText, ErrorKind::kDeadlineExceeded);
  while (true) {
    const Clock::time_point looked = Clock::now();
    // The servers as they were before the deadline cut their connections.
    const std::string before =
        deadline.RemainingMs() < kDescribeBeforeDeadlineMs ? describe_topology() : std::string();
    bson_error_t error{};
    // Waits up to one slice for the monitors to find a server, and asks
    // them to check now.
    ServerHandle server(mongoc_client_select_server(client, true, nullptr, &error));
    if (server) return Describe(server.get());
    const bool deadline_passed = deadline.Passed();
    if (!deadline_passed && error.domain != MONGOC_ERROR_SERVER_SELECTION) {
      // The driver cannot use the deployment at all (a server too old or too
      // new for it), and says why: no wait changes that.
      return Fail(std::string("server selection error: ") + error.message +
                  ", current topology: { " + describe_topology() + " }");
    }
    if (deadline_passed || wait.try_once || Clock::now() >= give_up) {
      return Fail(std::string("server selection error: ") +
                      (deadline_passed ? kDeadlineExceededText : "server selection timeout") +
                      ", current topology: { " +
                      (deadline_passed && !before.empty() ? before : describe_topology()) + " }",
                  deadline_passed ? ErrorKind::kDeadlineExceeded : ErrorKind::kSelectionTimeout);
    }
    PauseBeforeNextLook(looked, std::min(give_up, deadline.at()));
  }
}

bool AwaitAnyServer(mongoc_client_t* client, Clock::time_point give_up) {
  const ReadPrefsHandle any_member(mongoc_read_prefs_new(MONGOC_READ_PRIMARY_PREFERRED));
  while (true) {
    const Clock::time_point looked = Clock::now();
    bson_error_t error{};
    ServerHandle server(mongoc_client_select_server(client, false, any_member.get(), &error));
    if (server) return true;
    if (Clock::now() >= give_up) return false;
    PauseBeforeNextLook(looked, give_up);
  }
}

}  // namespace mongo

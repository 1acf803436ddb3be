#include "mongo/client_core.h"

#include "mongo/client_error.h"
#include "mongo/redact.h"
#include "mongo/topology_text.h"

namespace mongo {

std::expected<WritableServer, base::Error> ClientCore::AwaitWritableServer(
    std::chrono::steady_clock::time_point give_up) {
  return mongo::AwaitWritableServer(client_, wait_, give_up, deadline_,
                                    [this] { return Redact(DescribeTopology(client_, events_)); });
}

std::expected<DeadlineWatchdog::Operation, base::Error> ClientCore::StartOperation() {
  if (deadline_.Passed()) return base::Fail(kDeadlineExceeded, base::ErrorKind::kDeadlineExceeded);
  return std::expected<DeadlineWatchdog::Operation, base::Error>(std::in_place, watchdog_);
}

base::Error ClientCore::ErrorFrom(const bson_error_t& error) const {
  return FromDriver(error, deadline_, secrets_);
}

std::string ClientCore::Redact(std::string text) const {
  return mongo::Redact(std::move(text), secrets_);
}

mongoc_client_session_t* ClientCore::Session() {
  if (!session_ && !session_unavailable_) {
    bson_error_t error{};
    session_.reset(mongoc_client_start_session(client_, nullptr, &error));
    session_unavailable_ = session_ == nullptr;
  }
  return session_.get();
}

}  // namespace mongo

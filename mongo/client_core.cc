#include "mongo/client_core.h"

#include <algorithm>
#include <thread>

#include "mongo/client_error.h"
#include "mongo/redact.h"
#include "mongo/topology_text.h"

namespace mongo {

namespace {

// Between sends of a command that did not reach a server.
constexpr std::chrono::milliseconds kResendPause{50};

}  // namespace

std::expected<WritableServer, ClientError> ClientCore::AwaitWritableServer(
    std::chrono::steady_clock::time_point give_up) {
  auto server = mongo::AwaitWritableServer(client_, wait_, give_up, deadline_,
                                           [this] { return DescribeTopology(client_, events_); });
  if (!server) server.error().message = Redact(std::move(server.error().message));
  return server;
}

std::expected<DeadlineCarrier::Operation, ClientError> ClientCore::StartOperation() {
  if (deadline_.Passed()) return Fail(kDeadlineExceededText, ErrorKind::kDeadlineExceeded);
  return std::expected<DeadlineCarrier::Operation, ClientError>(std::in_place, carrier_);
}

bool ClientCore::NeverSent(const bson_error_t& error, int commands_started) const {
  return mongo::NeverSent(error, commands_started, deadline_);
}

std::expected<WritableServer, ClientError> ClientCore::AwaitServerAgain(
    std::chrono::steady_clock::time_point give_up) {
  // The driver has marked the server it could not reach as unknown; the
  // pause keeps a server that its checks reach but a command cannot from
  // being tried in a busy loop.
  std::this_thread::sleep_until(
      std::min({std::chrono::steady_clock::now() + kResendPause, give_up, deadline_.at()}));
  return AwaitWritableServer(give_up);
}

ClientError ClientCore::ErrorFrom(const bson_error_t& error) const {
  return FromDriver(error, deadline_, secrets_);
}

std::string ClientCore::Redact(std::string text) const {
  return mongo::Redact(std::move(text), secrets_);
}

mongoc_client_session_t* ClientCore::Session() {
  if (!session_) {
    // Fails without a word to any server when the deployment's members do
    // not all support sessions (yet): one restarting into an older release,
    // say. The next insert tries again.
    bson_error_t ignored{};
    session_.reset(mongoc_client_start_session(client_, nullptr, &ignored));
  }
  return session_.get();
}

}  // namespace mongo

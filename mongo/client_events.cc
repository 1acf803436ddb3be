/*
 * Records what the driver's monitoring callbacks report: the latest trouble with each server's
 * check, how many commands of a chosen name have started, and whether a command has carried a
 * session. The static callbacks find their object through the context pointer given in Attach. One
 * mutex guards all of this state, because checks are reported from the driver's monitor threads
 * while commands are reported from the threads that run them. Hooks are copied under the mutex and
 * called after it is released, so a hook may use this object again.
 */
#include "mongo/client_events.h"

#include <cstdio>

namespace mongo {

namespace {

// A failed check that took this long waited for an answer that never came.
constexpr double kSlowCheckSeconds = 1.0;

// The cast holds because Attach registers `this`, a ClientEvents pointer, as the context.
ClientEvents* Of(void* context) { return static_cast<ClientEvents*>(context); }

}  // namespace

// Must run before the first client is popped from the pool, and once per pool. The pool keeps
// `this` as a bare pointer, so this object must outlive the pool's use of it.
void ClientEvents::Attach(mongoc_client_pool_t* pool) {
  mongoc_apm_callbacks_t* callbacks = mongoc_apm_callbacks_new();
  mongoc_apm_set_server_heartbeat_started_cb(callbacks, CheckStarted);
  mongoc_apm_set_server_heartbeat_succeeded_cb(callbacks, CheckSucceeded);
  mongoc_apm_set_server_heartbeat_failed_cb(callbacks, CheckFailed);
  mongoc_apm_set_command_started_cb(callbacks, CommandStarted);
  mongoc_apm_set_command_succeeded_cb(callbacks, CommandSucceeded);
  mongoc_apm_set_command_failed_cb(callbacks, CommandFailed);
  mongoc_client_pool_set_apm_callbacks(pool, callbacks, this);
  // The pool has made its own copy of the callbacks by now.
  mongoc_apm_callbacks_destroy(callbacks);
}

// Returns an empty string when nothing is known to be wrong. A recorded error wins over a check
// still under way, so the reason for the last failure stays visible while the next check runs.
// Without one, a check begun 2.5 s ago gives "no answer for 2.5 s".
std::string ClientEvents::CheckProblem(std::string_view address) const {
  std::lock_guard lock(mutex_);
  const auto found = checks_.find(address);
  if (found == checks_.end()) return "";
  const Check& check = found->second;
  if (!check.error.empty()) return check.error;
  if (!check.since) return "";
  char text[64];
  std::snprintf(text, sizeof text, "no answer for %.1f s",
                std::chrono::duration<double>(Clock::now() - *check.since).count());
  return text;
}

// An awaited check is one the server holds open until something changes;
// its wait is no sign of trouble.
void ClientEvents::CheckStarted(const mongoc_apm_server_heartbeat_started_t* event) {
  if (mongoc_apm_server_heartbeat_started_get_awaited(event)) return;
  ClientEvents* self = Of(mongoc_apm_server_heartbeat_started_get_context(event));
  std::lock_guard lock(self->mutex_);
  Check& check = self->checks_[mongoc_apm_server_heartbeat_started_get_host(event)->host_and_port];
  // An earlier start without an outcome is kept, so the time shown covers the whole silence.
  if (!check.since) check.since = Clock::now();
}

void ClientEvents::CheckSucceeded(const mongoc_apm_server_heartbeat_succeeded_t* event) {
  ClientEvents* self = Of(mongoc_apm_server_heartbeat_succeeded_get_context(event));
  std::lock_guard lock(self->mutex_);
  // Drops the start time and the old error together; a server without an entry has no problem to
  // report.
  self->checks_.erase(mongoc_apm_server_heartbeat_succeeded_get_host(event)->host_and_port);
}

void ClientEvents::CheckFailed(const mongoc_apm_server_heartbeat_failed_t* event) {
  ClientEvents* self = Of(mongoc_apm_server_heartbeat_failed_get_context(event));
  bson_error_t error{};
  mongoc_apm_server_heartbeat_failed_get_error(event, &error);
  std::string text = error.message;
  // The driver says the same of a refused connection and of one that got
  // no answer until its timeout; the time it took tells them apart.
  const double seconds =
      static_cast<double>(mongoc_apm_server_heartbeat_failed_get_duration(event)) / 1e6;
  // The duration comes in microseconds: 10,000,000 becomes 10.0 and adds " (after 10.0 s)", while
  // 2,000 becomes 0.002 and adds nothing.
  if (!text.empty() && seconds >= kSlowCheckSeconds) {
    char after[32];
    std::snprintf(after, sizeof after, " (after %.1f s)", seconds);
    text += after;
  }
  std::lock_guard lock(self->mutex_);
  Check& check = self->checks_[mongoc_apm_server_heartbeat_failed_get_host(event)->host_and_port];
  // Cleared so that the next CheckStarted sets a fresh time.
  check.since.reset();
  // A check cancelled by the client itself carries no error of the server's.
  if (!text.empty()) check.error = std::move(text);
}

// Only the presence of a top-level "lsid" field matters, so the iterator is not read afterwards.
void ClientEvents::CommandStarted(const mongoc_apm_command_started_t* event) {
  bson_iter_t lsid;
  Of(mongoc_apm_command_started_get_context(event))
      ->CommandStarting(
          mongoc_apm_command_started_get_command_name(event),
          bson_iter_init_find(&lsid, mongoc_apm_command_started_get_command(event), "lsid"));
}

// Counts the command before calling the hook, so a hook that reads the count already finds this
// command in it. The session flag is only ever set here, never cleared.
void ClientEvents::CommandStarting(std::string_view name, bool carries_session) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    // An empty name means that no CommandCount is active.
    if (!counted_name_.empty() && counted_name_ == name) ++counted_;
    session_carried_ = session_carried_ || carries_session;
    hook = before_command_;
  }
  // Calling an empty std::function would throw, hence the test.
  if (hook) hook();
}

void ClientEvents::CommandSucceeded(const mongoc_apm_command_succeeded_t* event) {
  Of(mongoc_apm_command_succeeded_get_context(event))
      ->CommandEnded(mongoc_apm_command_succeeded_get_command_name(event));
}

void ClientEvents::CommandFailed(const mongoc_apm_command_failed_t* event) {
  Of(mongoc_apm_command_failed_get_context(event))
      ->CommandEnded(mongoc_apm_command_failed_get_command_name(event));
}

// Reached on success and on failure alike, so a failed endSessions also calls the hook.
void ClientEvents::CommandEnded(std::string_view name) {
  if (name == "endSessions") SessionsEnded();
}

void ClientEvents::SessionsEnded() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = on_sessions_ended_;
  }
  if (hook) hook();
}

// Replaces any earlier hook; an empty function removes it.
void ClientEvents::OnSessionsEnded(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  on_sessions_ended_ = std::move(hook);
}

bool ClientEvents::SessionCarried() const {
  std::lock_guard lock(mutex_);
  return session_carried_;
}

// The hook runs on the thread that reports the command, so whatever it does delays that command.
void ClientEvents::BeforeEachCommand(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  before_command_ = std::move(hook);
}

// There is one name and one counter for the whole object, so counts must not overlap: a second one
// would reset the first, and the end of either would stop both.
ClientEvents::CommandCount::CommandCount(ClientEvents& events, std::string_view name)
    : events_(events) {
  std::lock_guard lock(events_.mutex_);
  events_.counted_name_ = name;
  events_.counted_ = 0;
}

// Only the name is cleared, which stops the counting; the next constructor resets the number.
ClientEvents::CommandCount::~CommandCount() {
  std::lock_guard lock(events_.mutex_);
  events_.counted_name_.clear();
}

int ClientEvents::CommandCount::started() const {
  std::lock_guard lock(events_.mutex_);
  return events_.counted_;
}

}  // namespace mongo

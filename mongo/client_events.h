// ClientEvents: what a pooled client reports of its own work, through the
// driver's monitoring callbacks.
//
// - The background checks of each server: the last one that failed, with
//   the driver's error, and a check still waiting for an answer. These give
//   the "Last error" of each server in a server selection failure.
// - The commands the driver starts on the calling thread, counted by name,
//   so that a caller can tell whether a driver call sent its command at all,
//   and that it sent one command, not several.
// - Whether any command carried a session, and the end of the command that
//   ends the sessions, which the pool sends as it is destroyed.
// - Each command as it goes out, on the thread that sends it, after the
//   connection's handshake and authentication.
//
// Internal to mongo/ (its interface names a driver type). Thread-safe: the
// checks are reported from the driver's monitoring threads.
#pragma once

#include <mongoc/mongoc.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mongo {

class ClientEvents {
 public:
  using Clock = std::chrono::steady_clock;

  // Installs the callbacks on `pool`, before its first client is taken.
  // This object must outlive the pool.
  void Attach(mongoc_client_pool_t* pool);

  // What is known of the last check of `address` ("host:port") that did not
  // succeed: the driver's error, or how long a check has waited for an
  // answer when none has failed yet. Empty when its last check succeeded.
  std::string CheckProblem(std::string_view address) const;

  // Counts the commands named `name` that the driver starts while it lives.
  class CommandCount {
   public:
    CommandCount(ClientEvents& events, std::string_view name);
    ~CommandCount();
    CommandCount(const CommandCount&) = delete;
    CommandCount& operator=(const CommandCount&) = delete;

    int started() const;

   private:
    ClientEvents& events_;
  };

  // Calls `hook` on the thread that sent it, once an endSessions command
  // has got its answer or failed.
  void OnSessionsEnded(std::function<void()> hook);

  // Calls the hook given to OnSessionsEnded, if any, on this thread.
  void SessionsEnded();

  // Whether any command started so far carried a session (an lsid).
  bool SessionCarried() const;

  // Calls `hook` as each command goes out, on the thread that sends it,
  // before it is written. Set before the pool's first client is taken.
  void BeforeEachCommand(std::function<void()> hook);

 private:
  struct Check {
    std::string error;                       // of the last failed check
    std::optional<Clock::time_point> since;  // a check waiting for its answer
  };

  static void CheckStarted(const mongoc_apm_server_heartbeat_started_t* event);
  static void CheckSucceeded(const mongoc_apm_server_heartbeat_succeeded_t* event);
  static void CheckFailed(const mongoc_apm_server_heartbeat_failed_t* event);
  static void CommandStarted(const mongoc_apm_command_started_t* event);
  static void CommandSucceeded(const mongoc_apm_command_succeeded_t* event);
  static void CommandFailed(const mongoc_apm_command_failed_t* event);
  void CommandEnded(std::string_view name);
  void CommandStarting(std::string_view name, bool carries_session);

  mutable std::mutex mutex_;
  std::map<std::string, Check, std::less<>> checks_;  // by "host:port"
  std::string counted_name_;                          // empty: not counting
  int counted_ = 0;
  bool session_carried_ = false;
  std::function<void()> on_sessions_ended_;
  std::function<void()> before_command_;
};

}  // namespace mongo

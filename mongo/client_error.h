// The one place where the driver's errors become ClientError values: the
// driver's text with every secret of the connection string hidden, and the
// kind of failure, so that no caller reads the text to decide anything.
//
// Internal to mongo/ (its interface names a driver type).
#pragma once

#include <bson/bson.h>

#include <string>
#include <vector>

#include "mongo/deadline.h"
#include "mongo/error.h"

namespace mongo {

// The kind of a failure that `error` describes. Anything but the server's
// own answer that fails once `deadline` has passed was cut by it
// (deadline_carrier.h), whatever the driver saw of it.
ErrorKind KindOf(const bson_error_t& error, const Deadline& deadline);

// `error` as ours: the deadline's text when KindOf says the deadline ended
// it, the driver's text otherwise, `secrets` hidden either way.
ClientError FromDriver(const bson_error_t& error, const Deadline& deadline,
                       const std::vector<std::string>& secrets);

// Whether a driver call that failed with `error`, having started
// `commands_started` commands, never reached a server: no command started,
// and the failure was the client's own: no server could be chosen (none
// answered in time, or the driver found that it cannot use the deployment
// at all) or no connection could be made. Never after `deadline`: the
// deadline then ended the call.
bool NeverSent(const bson_error_t& error, int commands_started, const Deadline& deadline);

// The server's error code in `error` when the server answered with one,
// otherwise 0.
uint32_t ServerCode(const bson_error_t& error);

}  // namespace mongo

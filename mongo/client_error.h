// The one place where the driver's errors become base::Error values: the
// driver's text with every secret of the connection string hidden, and the
// kind of failure, so that no caller reads the text to decide anything.
//
// Internal to mongo/ (its interface names a driver type).
#pragma once

#include <bson/bson.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "mongo/deadline.h"

namespace mongo {

// The kind of a failure that `error` describes. Anything but the server's
// own answer that fails once `deadline` has passed was cut by it
// (deadline_carrier.h), whatever the driver saw of it.
base::ErrorKind KindOf(const bson_error_t& error, const Deadline& deadline);

// `error` as ours: the deadline's text when KindOf says the deadline ended
// it, the driver's text otherwise, `secrets` hidden either way.
base::Error FromDriver(const bson_error_t& error, const Deadline& deadline,
                       const std::vector<std::string>& secrets);

// The server's error code in `error` when the server answered with one,
// otherwise 0.
uint32_t ServerCode(const bson_error_t& error);

}  // namespace mongo

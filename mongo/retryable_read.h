// Which failures of a read command may be sent again.
//
// A read that failed on the network or with an error that says the server
// could not serve it now (it is shutting down, stepping down, no longer
// primary, or not yet able to read at the concern asked) is sent once more,
// to whichever server can take it then: reads change nothing, so a second
// send is always safe. Any other answer of the server stands. Internal to
// mongo/ (a libbson type in its interface).
#pragma once

#include <bson/bson.h>

namespace mongo {

// Whether a read command whose driver call failed with `error` may be sent
// once more.
bool IsRetryableReadError(const bson_error_t& error);

}  // namespace mongo

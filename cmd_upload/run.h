// One run of the tool, from the checked options to "done".
//
// The steps run in a fixed order on this thread. A fatal problem ends the
// process at once with exit status 1 (no clean-up); notices are logged and
// the run goes on. A complete run closes the CSV file and disconnects from
// the database under no deadline; the process ends with exit status 0 once
// the disconnect has ended the client's sessions, or at the disconnect's
// bound. When neither happens (no sessions to end), Run releases the
// deadline and returns 0.
#pragma once

#include <chrono>
#include <string_view>

#include "base/reporter.h"
#include "cmd_upload/options.h"

namespace cmd_upload {

// The name of the environment variable that holds the connection string.
inline constexpr char kConnectionStringVariable[] = "MONGODB_URI";

// `connection_string` is the variable's value, null when it is not set.
// Every database operation of the run ends by `deadline_length` after the
// respondent kind has been checked.
int Run(const Options& options, const char* connection_string,
        std::chrono::steady_clock::duration deadline_length, base::Reporter& reporter);

}  // namespace cmd_upload

// Error: the value a fallible call returns instead of its result.
//
// The message is complete as built at the failure site (it already carries
// the path, line or client text that the user needs); callers either report
// it as it stands or wrap it with a prefix of their own. A layer whose
// code acts on the sort of failure extends it with a kind of its own, so
// that nobody reads the message to find out.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace base {

struct Error {
  std::string message;
};

// Result of a call that produces nothing but may fail.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace base

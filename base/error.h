// Error: the value a fallible call returns instead of its result.
//
// The message is complete as built at the failure site (it already carries
// the path, line or client text that the user needs); callers either report
// it as it stands or wrap it with a prefix of their own. The kind says what
// sort of failure it was, so that code that acts on a failure never reads
// the message to find out.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace base {

enum class ErrorKind {
  kOther,             // none of the kinds below (bad input, a file, a setting)
  kDeadlineExceeded,  // the run's deadline passed before the operation ended
  kSelectionTimeout,  // no database server that could take the operation answered in time
  kNetwork,           // a connection failed; the operation may or may not have taken effect
  kServer,            // the database server answered the operation with an error
  kRejectedRecords,   // the server refused some records, or did not confirm the write
  kDuplicateKeys,     // as kRejectedRecords, and some records' keys were held already
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::kOther;
};

// Result of a call that produces nothing but may fail.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message, ErrorKind kind = ErrorKind::kOther) {
  return std::unexpected<Error>(Error{std::move(message), kind});
}

}  // namespace base

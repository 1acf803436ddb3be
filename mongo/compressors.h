// The wire compressors a connection string asks for, and what this build of
// the driver can honour of them.
//
// The driver takes from the string's `compressors` option only the names it
// has (zstd, zlib and snappy, as it was built with them, and noop), and
// drops the others with a warning in its own log, which the tool never
// shows. CompressorNotice says so in the tool's own words instead; the run
// goes on with the rest, or uncompressed when none is left.
//
// Pure functions of their arguments, but BuildCompressors, which asks the
// driver once (turn its log off first: Client::Connect does).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mongo {

// The names in the `compressors` option of the connection string `uri`, in
// its order, percent-decoded, as written (case kept); empty names left out.
// A string that gives the option more than once counts its last. Empty
// when the string has no such option.
std::vector<std::string> RequestedCompressors(std::string_view uri);

// The compressors of this build of the driver, of zstd, zlib and snappy, in
// that order.
std::vector<std::string> BuildCompressors();

// The notice for the names of `requested` that `available` (in lower case,
// as the driver names them) lacks (compared ignoring case; noop is always
// there), or none when it lacks none.
std::optional<std::string> CompressorNotice(std::span<const std::string> requested,
                                            std::span<const std::string> available);

}  // namespace mongo

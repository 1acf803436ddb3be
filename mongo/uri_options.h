// What the checks of a connection string's own text share (the options the
// tool refuses, redacts or warns of, before and beside the driver's parse).
#pragma once

#include <string_view>

namespace mongo {

// Whether `text` is `lower` but for the case of ASCII letters; `lower` is
// written in lower case, as the driver compares option names.
bool EqualsIgnoringCase(std::string_view text, std::string_view lower);

}  // namespace mongo

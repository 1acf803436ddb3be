// Keeping the connection string's password out of every text we show.
//
// The client library may echo parts of the connection string in its error
// texts; every such text passes through Redact before anyone sees it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mongo {

// The forms in which the password of `uri` may appear in a text: as written
// and percent-decoded. Empty when the string carries no password.
std::vector<std::string> PasswordForms(std::string_view uri);

// `text` with every occurrence of each secret replaced by "xxxxx".
std::string Redact(std::string text, const std::vector<std::string>& secrets);

}  // namespace mongo

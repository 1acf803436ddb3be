// Keeping the connection string's secrets out of every text we show.
//
// The client library may echo parts of the connection string in its error
// texts, and servers may quote what they were sent; every such text passes
// through Redact before anyone sees it.
//
// The secrets are the password and the password of the TLS key file
// (tlsCertificateKeyFilePassword, or its older name
// sslClientCertificateKeyPassword). SecretsOf takes them from the string as
// the driver parses it, so an "@" among the options (appName=me@laptop) or
// in a percent-encoded password changes nothing, and adds each as the
// string's text writes it. A string the driver rejects, or reads in a way
// its writer may not have meant (a raw "@" inside the password, which the
// driver takes for the end of the user information), is read by its text
// as well: every reading's password and each of its "@"-separated pieces
// counts as a secret, since the driver may show any of them as part of a
// host name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mongo {

// The texts to hide for the connection string `uri`: each secret as written
// and percent-decoded, without repeats, longest first. Empty when the
// string carries no secret. Parsing may make the driver log a warning: turn
// its log off first (Client::Connect does).
std::vector<std::string> SecretsOf(std::string_view uri);

// `text` with every occurrence of each secret replaced by "xxxxx". Where
// secrets overlap, the longest that starts first is hidden whole.
std::string Redact(std::string text, const std::vector<std::string>& secrets);

}  // namespace mongo

// Connection-string options that the driver would carry out by changing
// what the whole computer trusts.
//
// With Windows' own TLS (Secure Channel), the driver takes the CA file of
// tlsCAFile (or sslCertificateAuthorityFile) and the revocation list of
// tlsCRLFile into the computer's trusted root certificate store
// (LOCAL_MACHINE\Root): for every user and program, and for good, a change
// of trust nobody asked the tool for. It offers no way to keep that trust
// to this process, so such a string is refused on Windows, before anything
// is contacted; the message says how to trust a private CA for one user
// instead. tlsCertificateAuthorityFile, a spelling the driver ignores, is
// refused with them, so that it cannot seem to work.
//
// Internal to mongo/.
#pragma once

#include <string_view>

#include "base/error.h"

namespace mongo {

// Whether the driver built in changes the computer's trust for those
// options (its TLS is Windows' Secure Channel).
bool DriverChangesMachineTrust();

// Fails when the connection string `uri` sets one of those options (in any
// case): "OPTION in MONGODB_URI is refused on Windows: ...", with the name
// as written.
[[nodiscard]] base::Status RefuseMachineTrustOptions(std::string_view uri);

}  // namespace mongo

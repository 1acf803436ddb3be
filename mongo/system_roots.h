// The system's CA bundle, for the portable Linux build.
//
// That build carries its own OpenSSL, which by itself knows only the places
// of one family of distributions (/etc/ssl/cert.pem, /etc/ssl/certs): on
// RHEL or Fedora it would trust nothing. So, where the connection string
// names no CA file and the user has set neither SSL_CERT_FILE nor
// SSL_CERT_DIR (which OpenSSL reads itself), the client trusts the first
// bundle that exists of those the major distributions keep (kSystemCaBundles).
// What the user sets always wins.
//
// Internal to mongo/.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace mongo {

// Debian and Ubuntu; RHEL and Fedora; their extracted bundle; SUSE; Alpine
// and Arch.
inline constexpr const char* kSystemCaBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/ca-bundle.pem",
    "/etc/ssl/cert.pem",
};

// What the choice looks at: whether a file is there, and the value of an
// environment variable (null when unset).
struct SystemRootsProbe {
  std::function<bool(const char* path)> file_exists;
  std::function<const char*(const char* name)> environment;
};

// The process's own file system and environment.
SystemRootsProbe ThisMachine();

// The bundle to trust: the first of `bundles` that exists, unless
// SSL_CERT_FILE or SSL_CERT_DIR is set (and not empty); nothing when none
// exists.
std::optional<std::string> SystemCaBundle(const SystemRootsProbe& probe,
                                          std::span<const char* const> bundles = kSystemCaBundles);

}  // namespace mongo

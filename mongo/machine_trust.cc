#include "mongo/machine_trust.h"

#include <mongoc/mongoc.h>

#include <algorithm>
#include <string>

#include "mongo/uri_options.h"

namespace mongo {

namespace {

// In lower case, as the driver compares option names.
constexpr std::string_view kMachineTrustOptions[] = {"tlscafile", "sslcertificateauthorityfile",
                                                     "tlscertificateauthorityfile", "tlscrlfile"};

// The options part of the string, after its "?": the first "?" after the
// user information (which ends at an "@" before the first "/"), if any.
std::string_view OptionsOf(std::string_view uri) {
  const size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const std::string_view rest = uri.substr(scheme_end + 3);
  size_t search_from = 0;
  const size_t first_at = rest.find('@');
  if (first_at != std::string_view::npos && first_at < rest.find('/')) {
    const size_t authority_end = std::min(rest.find_first_of("/?", first_at), rest.size());
    search_from = rest.rfind('@', authority_end);
  }
  const size_t question = rest.find('?', search_from);
  return question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
}

}  // namespace

bool DriverChangesMachineTrust() {
  // The driver's configuration header leaves it undefined when it is 0.
#ifdef MONGOC_ENABLE_SSL_SECURE_CHANNEL
  return true;
#else
  return false;
#endif
}

base::Status RefuseMachineTrustOptions(std::string_view uri) {
  std::string_view options = OptionsOf(uri);
  while (!options.empty()) {
    const size_t end = std::min(options.find_first_of("&;"), options.size());
    const std::string_view name = options.substr(0, std::min(options.find('='), end));
    options.remove_prefix(std::min(end + 1, options.size()));
    for (const std::string_view refused : kMachineTrustOptions) {
      if (!EqualsIgnoringCase(name, refused)) continue;
      return base::Fail(std::string(name) +
                        " in MONGODB_URI is refused on Windows: the driver would add that file to "
                        "the trusted root certificates of the whole computer, for good; leave it "
                        "out, and trust a private CA for your user alone instead: certutil -user "
                        "-addstore Root ca.pem (in PowerShell: Import-Certificate -FilePath ca.pem "
                        "-CertStoreLocation Cert:\\CurrentUser\\Root)");
    }
  }
  return {};
}

}  // namespace mongo

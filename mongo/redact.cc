#include "mongo/redact.h"

#include <mongoc/mongoc.h>

#include <algorithm>

#include "base/hex.h"
#include "mongo/driver_handles.h"
#include "mongo/uri_options.h"

namespace mongo {

namespace {

// The option names that hold the TLS key file's password, in lower case.
constexpr std::string_view kKeyPasswordOptions[] = {"tlscertificatekeyfilepassword",
                                                    "sslclientcertificatekeypassword"};

void AddWithDecoded(std::string_view secret, std::vector<std::string>& secrets) {
  secrets.emplace_back(secret);
  secrets.push_back(base::PercentDecode(secret));
}

// The secrets as the driver reads them, when it accepts the string.
void AddParsedSecrets(std::string_view uri, std::vector<std::string>& secrets) {
  bson_error_t error{};
  const UriHandle parsed(mongoc_uri_new_with_error(std::string(uri).c_str(), &error));
  if (!parsed) return;
  if (const char* password = mongoc_uri_get_password(parsed.get())) secrets.emplace_back(password);
  if (const char* key_password = mongoc_uri_get_option_as_utf8(
          parsed.get(), MONGOC_URI_TLSCERTIFICATEKEYFILEPASSWORD, nullptr)) {
    secrets.emplace_back(key_password);
  }
}

// The secrets as the string's text writes them. The user information runs
// from the scheme to an "@" before the path and the options: the driver
// takes the first "@", a writer who did not percent-encode one in the
// password meant the last; both readings count.
void AddWrittenSecrets(std::string_view uri, std::vector<std::string>& secrets) {
  const size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return;
  const std::string_view rest = uri.substr(scheme_end + 3);

  size_t options_start = rest.find('?');
  const size_t first_at = rest.find('@');
  // An "@" after a "/" lies in the path or the options: then there is no
  // user information.
  if (first_at != std::string_view::npos && first_at < rest.find('/')) {
    const size_t authority_end = std::min(rest.find_first_of("/?", first_at), rest.size());
    const size_t last_at = rest.rfind('@', authority_end);
    options_start = rest.find('?', last_at);
    const std::string_view user_info = rest.substr(0, last_at);
    if (const size_t colon = rest.substr(0, first_at).find(':'); colon != std::string_view::npos) {
      const std::string_view password = user_info.substr(colon + 1);
      AddWithDecoded(password, secrets);
      for (size_t start = 0; start <= password.size();) {
        const size_t at = std::min(password.find('@', start), password.size());
        AddWithDecoded(password.substr(start, at - start), secrets);
        start = at + 1;
      }
    }
  }

  if (options_start == std::string_view::npos) return;
  std::string_view options = rest.substr(options_start + 1);
  while (!options.empty()) {
    const size_t end = std::min(options.find_first_of("&;"), options.size());
    const std::string_view option = options.substr(0, end);
    options.remove_prefix(std::min(end + 1, options.size()));
    const size_t equals = option.find('=');
    if (equals == std::string_view::npos) continue;
    for (const std::string_view name : kKeyPasswordOptions) {
      if (EqualsIgnoringCase(option.substr(0, equals), name)) {
        AddWithDecoded(option.substr(equals + 1), secrets);
      }
    }
  }
}

}  // namespace

std::vector<std::string> SecretsOf(std::string_view uri) {
  std::vector<std::string> secrets;
  AddParsedSecrets(uri, secrets);
  AddWrittenSecrets(uri, secrets);
  std::erase(secrets, std::string());
  // Longest first, so that Redact tries a secret before any part of it.
  std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
  return secrets;
}

std::string Redact(std::string text, const std::vector<std::string>& secrets) {
  static constexpr std::string_view kMask = "xxxxx";
  const auto occurs = [&](const std::string& secret) {
    return !secret.empty() && text.find(secret) != std::string::npos;
  };
  if (std::none_of(secrets.begin(), secrets.end(), occurs)) return text;
  // One pass, so that a mask already written is never taken for a secret.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t longest = 0;
    for (const std::string& secret : secrets) {
      if (secret.size() > longest && text.compare(i, secret.size(), secret) == 0) {
        longest = secret.size();
      }
    }
    if (longest == 0) {
      out.push_back(text[i++]);
    } else {
      out += kMask;
      i += longest;
    }
  }
  return out;
}

}  // namespace mongo

#include "mongo/redact.h"

#include <algorithm>

#include "base/hex.h"

namespace mongo {

namespace {

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = base::HexDigitValue(text[i + 1]);
      const int low = base::HexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::vector<std::string> PasswordForms(std::string_view uri) {
  const size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = uri.substr(scheme_end + 3);
  // The user information ends at the last "@": a careless password may hold
  // a raw "@" or "/", and it must be hidden all the same.
  const size_t at = rest.rfind('@');
  if (at == std::string_view::npos) return {};
  const std::string_view user_info = rest.substr(0, at);
  const size_t colon = user_info.find(':');
  if (colon == std::string_view::npos || colon + 1 == user_info.size()) return {};
  const std::string_view password = user_info.substr(colon + 1);
  std::vector<std::string> forms{std::string(password)};
  std::string decoded = PercentDecode(password);
  if (decoded != password && !decoded.empty()) forms.push_back(std::move(decoded));
  // Hide the longer form first so that a form inside another leaves no tail.
  std::sort(forms.begin(), forms.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return forms;
}

std::string Redact(std::string text, const std::vector<std::string>& secrets) {
  static constexpr std::string_view kMask = "xxxxx";
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t pos = text.find(secret); pos != std::string::npos;
         pos = text.find(secret, pos + kMask.size())) {
      text.replace(pos, secret.size(), kMask);
    }
  }
  return text;
}

}  // namespace mongo

#include "mongo/compressors.h"

#include <mongoc/mongoc.h>

#include <algorithm>

#include "base/hex.h"
#include "mongo/driver_handles.h"
#include "mongo/uri_options.h"

namespace mongo {

namespace {

// "a", "a and b", "a, b and c".
std::string ListOf(std::span<const std::string> names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> RequestedCompressors(std::string_view uri) {
  std::vector<std::string> names;
  const size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return names;
  std::string_view rest = uri.substr(scheme_end + 3);
  // The options follow the hosts (and the user information, whose "?" a
  // writer may have left unencoded: the last "@" before the path ends it).
  const size_t path = rest.find('/');
  const size_t at = rest.rfind('@', path == std::string_view::npos ? rest.find('?') : path);
  if (at != std::string_view::npos) rest.remove_prefix(at + 1);
  const size_t options_start = rest.find('?');
  if (options_start == std::string_view::npos) return names;
  std::string_view options = rest.substr(options_start + 1);
  while (!options.empty()) {
    const size_t end = std::min(options.find('&'), options.size());
    const std::string_view option = options.substr(0, end);
    options.remove_prefix(std::min(end + 1, options.size()));
    const size_t equals = option.find('=');
    if (equals == std::string_view::npos ||
        !EqualsIgnoringCase(option.substr(0, equals), MONGOC_URI_COMPRESSORS)) {
      continue;
    }
    names.clear();
    std::string_view value = option.substr(equals + 1);
    while (!value.empty()) {
      const size_t comma = std::min(value.find(','), value.size());
      if (std::string name = base::PercentDecode(value.substr(0, comma)); !name.empty()) {
        names.push_back(std::move(name));
      }
      value.remove_prefix(std::min(comma + 1, value.size()));
    }
  }
  return names;
}

std::vector<std::string> BuildCompressors() {
  std::vector<std::string> names;
  const UriHandle uri(mongoc_uri_new("mongodb://localhost/?compressors=zstd,zlib,snappy"));
  if (!uri) return names;
  bson_iter_t iter;
  if (bson_iter_init(&iter, mongoc_uri_get_compressors(uri.get()))) {
    while (bson_iter_next(&iter)) names.emplace_back(bson_iter_key(&iter));
  }
  return names;
}

std::optional<std::string> CompressorNotice(std::span<const std::string> requested,
                                            std::span<const std::string> available) {
  std::vector<std::string> missing;
  bool any_left = false;
  for (const std::string& name : requested) {
    const bool have =
        EqualsIgnoringCase(name, "noop") ||
        std::any_of(available.begin(), available.end(),
                    [&](const std::string& known) { return EqualsIgnoringCase(name, known); });
    if (have) {
      any_left = true;
    } else if (std::none_of(missing.begin(), missing.end(),
                            [&](const std::string& seen) { return seen == name; })) {
      missing.push_back(name);
    }
  }
  if (missing.empty()) return std::nullopt;
  const std::string has = available.empty() ? "none" : ListOf(available);
  return "the connection string's compressors include " + ListOf(missing) +
         ", which this build does not have (it has " + has + "); the run goes on " +
         (any_left ? "compressing with the others it names, as the server allows" : "uncompressed");
}

}  // namespace mongo

/*
 * Picks a CA bundle through a probe passed in by the caller, so the choice itself touches neither
 * disk nor environment.
 */
#include "mongo/system_roots.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace mongo {

SystemRootsProbe ThisMachine() {
  return {
      [](const char* path) {
        // With an error code, a path that cannot be examined counts as absent instead of throwing.
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
      },
      [](const char* name) -> const char* { return std::getenv(name); },
  };
}

std::optional<std::string> SystemCaBundle(const SystemRootsProbe& probe,
                                          std::span<const char* const> bundles) {
  for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR"}) {
    const char* value = probe.environment(name);
    if (value != nullptr && *value != '\0') return std::nullopt;
  }
  for (const char* bundle : bundles) {
    if (probe.file_exists(bundle)) return bundle;
  }
  return std::nullopt;
}

}  // namespace mongo

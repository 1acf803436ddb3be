/*
 * Compares two texts, folding the case of the first only.
 */
#include "mongo/uri_options.h"

#include <algorithm>
#include <cctype>

namespace mongo {

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  // Both ends are given, so a mere prefix never matches.
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

}  // namespace mongo

#include "mongo/insert_split.h"

namespace mongo {

namespace {

size_t DecimalDigits(size_t value) {
  size_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

size_t CommandEnd(std::span<const std::string_view> documents, size_t first,
                  const CommandLimits& limits) {
  size_t bytes = 0;
  size_t end = first;
  while (end < documents.size() && end - first < limits.max_documents) {
    // Each document counts as an array entry would (type byte, decimal key
    // and its NUL, then the document): a little more than a document
    // sequence needs, so that a command never outgrows the limit.
    const size_t entry = 1 + DecimalDigits(end - first) + 1 + documents[end].size();
    if (end > first && bytes + entry > limits.max_bytes) break;
    bytes += entry;
    ++end;
  }
  return end;
}

}  // namespace mongo

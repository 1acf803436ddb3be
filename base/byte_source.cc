#include "base/byte_source.h"

#include <algorithm>
#include <cstring>

namespace base {

std::expected<ReadResult, base::Error> StringSource::Read(std::span<char> buffer) {
  const size_t n = std::min({buffer.size(), chunk_size_, text_.size()});
  if (n != 0) std::memcpy(buffer.data(), text_.data(), n);
  text_.remove_prefix(n);
  return ReadResult{n, text_.empty()};
}

}  // namespace base

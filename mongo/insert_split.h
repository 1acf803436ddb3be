// Dividing one insert among write commands.
//
// The documents of an insert command travel in one message, which the
// server takes up to its message size limit, and in at most as many as its
// write batch limit; a longer list goes out as several commands, each as
// long as the limits allow.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace mongo {

struct CommandLimits {
  size_t max_bytes;      // documents and a few bytes each beside them, per command
  size_t max_documents;  // per command
};

// The end (exclusive) of the command that begins at `first`, which must be
// below documents.size(). A command holds at least one document, even one
// longer than `max_bytes` alone.
size_t CommandEnd(std::span<const std::string_view> documents, size_t first,
                  const CommandLimits& limits);

}  // namespace mongo

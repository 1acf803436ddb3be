// Dividing one insert among write commands.
//
// The documents of an insert travel inside the command document, which the
// server takes up to its document size limit (plus a little room for the
// command's own fields); a longer list goes out as several commands, each
// as long as the limits allow.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace mongo {

struct CommandLimits {
  size_t max_bytes;      // documents and their array entries, per command
  size_t max_documents;  // per command
};

// The end (exclusive) of the command that begins at `first`, which must be
// below documents.size(). A command holds at least one document, even one
// longer than `max_bytes` alone (the caller refuses that one).
size_t CommandEnd(std::span<const std::string_view> documents, size_t first,
                  const CommandLimits& limits);

}  // namespace mongo

// WritableCollection: the operations the tool performs on a collection.
//
// mongo::Collection (client.h) is the real one; tests of the steps that
// write stand in a fake. Each call fails with the client's error text.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace mongo {

class WritableCollection {
 public:
  virtual ~WritableCollection() = default;

  // Drops the collection; one that does not exist is no failure.
  [[nodiscard]] virtual base::Status Drop() = 0;

  // Inserts `documents` (each the complete bytes of one encoded BSON
  // document, as a DocumentArena holds them) and returns how many were
  // inserted. Unordered, the server tries every document even when some
  // fail; ordered, it stops at the first that fails.
  [[nodiscard]] virtual std::expected<int64_t, base::Error> InsertMany(
      std::span<const std::string_view> documents, bool ordered) = 0;

  // Creates an ascending index on `field` with no options and returns its
  // name ("status_1" for "status").
  [[nodiscard]] virtual std::expected<std::string, base::Error> CreateIndex(
      std::string_view field) = 0;
};

}  // namespace mongo

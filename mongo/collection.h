// WritableCollection: the operations the tool performs on a collection.
//
// mongo::Collection (client.h) is the real one; tests of the steps that
// write stand in a fake. Each call fails with the client's error text.
#pragma once

#include <bson/bson.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "base/error.h"

namespace mongo {

class WritableCollection {
 public:
  virtual ~WritableCollection() = default;

  // Drops the collection; one that does not exist is no failure.
  [[nodiscard]] virtual base::Status Drop() = 0;

  // Inserts `documents` with one insert-many call and returns how many were
  // inserted. Unordered, the server tries every document even when some fail.
  [[nodiscard]] virtual std::expected<int64_t, base::Error> InsertMany(
      std::span<const bson_t* const> documents, bool ordered) = 0;

  // Creates an index on `keys` with no options and returns its name.
  [[nodiscard]] virtual std::expected<std::string, base::Error> CreateIndex(const bson_t& keys) = 0;
};

}  // namespace mongo

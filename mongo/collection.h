// WritableCollection: the operations the tool performs on a collection.
//
// mongo::Collection (client.h) is the real one; tests of the steps that
// write stand in a fake. Each call fails with the client's error text.
//
// Besides the writes, two reads let a run see that another client changed
// the collection while it loaded it: what the collection is (its identity)
// and how many records it holds. They write nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace mongo {

// What a collection is at one moment. The server gives each collection a
// new UUID whenever it is created, so a dropped and re-created one differs
// even when it holds the same records. Some servers report none.
struct CollectionIdentity {
  bool exists = false;
  std::string uuid;  // the 16 bytes of the UUID; empty when none is reported

  bool operator==(const CollectionIdentity&) const = default;
};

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

  // Creates the collection, with no options, as the first insert into it
  // would; one that exists already is no failure. Never sent twice.
  [[nodiscard]] virtual base::Status Create() = 0;

  // What the collection is now. A read: sent once more after a failure
  // that a read may be retried after.
  [[nodiscard]] virtual std::expected<CollectionIdentity, base::Error> ReadIdentity() = 0;

  // How many records the collection holds now (0 when it does not exist).
  // A read, retried as ReadIdentity is.
  [[nodiscard]] virtual std::expected<int64_t, base::Error> CountRecords() = 0;

  // Whether the server confirms the writes (the string's w is not 0): only
  // then does a run know what it stored.
  [[nodiscard]] virtual bool WritesConfirmed() const = 0;
};

}  // namespace mongo

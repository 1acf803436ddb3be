// WritableCollection: the operations the tool performs on a collection;
// Collection: the real one, a collection of a Client's deployment (its
// calls are defined with the client's, in client.cc).
//
// Tests of the steps that write stand in a fake for the interface. Each call
// fails with the client's error text.
//
// Besides the writes, two reads let a run see that another client changed
// the collection while it loaded it: what the collection is (its identity)
// and how many records it holds. They write nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mongo/error.h"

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
  [[nodiscard]] virtual ClientStatus Drop() = 0;

  // Inserts `documents` (each the complete bytes of one encoded BSON
  // document, as a DocumentArena holds them) and returns how many were
  // inserted. Unordered, the server tries every document even when some
  // fail; ordered, it stops at the first that fails.
  [[nodiscard]] virtual std::expected<int64_t, ClientError> InsertMany(
      std::span<const std::string_view> documents, bool ordered) = 0;

  // Creates an ascending index on `field` with no options and returns its
  // name ("status_1" for "status").
  [[nodiscard]] virtual std::expected<std::string, ClientError> CreateIndex(
      std::string_view field) = 0;

  // Creates the collection, with no options, as the first insert into it
  // would; one that exists already is no failure. Never sent twice.
  [[nodiscard]] virtual ClientStatus Create() = 0;

  // What the collection is now. A read: sent once more after a failure
  // that a read may be retried after.
  [[nodiscard]] virtual std::expected<CollectionIdentity, ClientError> ReadIdentity() = 0;

  // How many records the collection holds now (0 when it does not exist).
  // When `expected` is given and the collection's own figure (which a
  // sharded cluster can get wrong, and which costs no scan) is that number,
  // that figure is the answer; otherwise every record is counted. A read,
  // retried as ReadIdentity is.
  [[nodiscard]] virtual std::expected<int64_t, ClientError> CountRecords(
      std::optional<int64_t> expected = std::nullopt) = 0;

  // Whether the server confirms the writes (the string's w is not 0): only
  // then does a run know what it stored.
  [[nodiscard]] virtual bool WritesConfirmed() const = 0;
};

class Client;
class ClientCore;

// A collection of the deployment that a Client connects to, got from
// Client::GetCollection; it must not outlive that client.
class Collection final : public WritableCollection {
 public:
  [[nodiscard]] ClientStatus Drop() override;

  // A batch the server refused in part fails with the
  // "bulk write exception: ..." text.
  [[nodiscard]] std::expected<int64_t, ClientError> InsertMany(
      std::span<const std::string_view> documents, bool ordered) override;

  [[nodiscard]] std::expected<std::string, ClientError> CreateIndex(
      std::string_view field) override;

  [[nodiscard]] ClientStatus Create() override;

  [[nodiscard]] std::expected<CollectionIdentity, ClientError> ReadIdentity() override;

  [[nodiscard]] std::expected<int64_t, ClientError> CountRecords(
      std::optional<int64_t> expected = std::nullopt) override;

  [[nodiscard]] bool WritesConfirmed() const override;

 private:
  friend class Client;

  Collection(ClientCore* core, std::string_view database, std::string_view name)
      : core_(core), database_(database), name_(name) {}

  ClientCore* core_;
  std::string database_;
  std::string name_;
};

}  // namespace mongo

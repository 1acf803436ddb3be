// WritableCollection: the operations the tool performs on a collection;
// Collection: the real one, a collection of a Client's deployment (its
// calls are defined with the client's, in client.cc).
//
// Tests of the steps that write stand in a fake for the interface. Each call
// fails with the client's error text.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "mongo/error.h"

namespace mongo {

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

 private:
  friend class Client;

  Collection(ClientCore* core, std::string_view database, std::string_view name)
      : core_(core), database_(database), name_(name) {}

  ClientCore* core_;
  std::string database_;
  std::string name_;
};

}  // namespace mongo

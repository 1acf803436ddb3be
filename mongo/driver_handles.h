// Owners of the C driver's handles, each released by the driver's own
// destroy function. Internal to mongo/.
#pragma once

#include <mongoc/mongoc.h>

#include <memory>

namespace mongo {

template <typename T, void (*Destroy)(T*)>
struct DriverDeleter {
  void operator()(T* handle) const { Destroy(handle); }
};

using UriHandle = std::unique_ptr<mongoc_uri_t, DriverDeleter<mongoc_uri_t, mongoc_uri_destroy>>;
using PoolHandle = std::unique_ptr<mongoc_client_pool_t,
                                   DriverDeleter<mongoc_client_pool_t, mongoc_client_pool_destroy>>;
using SessionHandle =
    std::unique_ptr<mongoc_client_session_t,
                    DriverDeleter<mongoc_client_session_t, mongoc_client_session_destroy>>;
using CollectionHandle =
    std::unique_ptr<mongoc_collection_t,
                    DriverDeleter<mongoc_collection_t, mongoc_collection_destroy>>;
using ReadPrefsHandle =
    std::unique_ptr<mongoc_read_prefs_t,
                    DriverDeleter<mongoc_read_prefs_t, mongoc_read_prefs_destroy>>;
using ServerHandle =
    std::unique_ptr<mongoc_server_description_t,
                    DriverDeleter<mongoc_server_description_t, mongoc_server_description_destroy>>;

// A bson_t that owns its bytes.
class Bson {
 public:
  Bson() { bson_init(&value_); }
  ~Bson() { bson_destroy(&value_); }
  Bson(const Bson&) = delete;
  Bson& operator=(const Bson&) = delete;

  bson_t* get() { return &value_; }
  const bson_t& operator*() const { return value_; }

  // Empties it for a driver call that initializes its output itself.
  bson_t* ForOutput() {
    bson_destroy(&value_);
    bson_init(&value_);
    return &value_;
  }

 private:
  bson_t value_;
};

}  // namespace mongo

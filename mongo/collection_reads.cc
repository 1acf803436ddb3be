#include "mongo/collection_reads.h"

#include <chrono>
#include <optional>
#include <string>

#include "mongo/driver_handles.h"
#include "mongo/retryable_read.h"

namespace mongo {

namespace {

using Clock = std::chrono::steady_clock;

// Sends the read `command` (named `name`) to the server that takes writes
// and leaves its answer in `reply`.
ClientStatus SendRead(ClientCore& core, mongoc_collection_t* collection, const char* name,
                      const bson_t& command, Bson& reply) {
  ReadPrefsHandle primary(mongoc_read_prefs_new(MONGOC_READ_PRIMARY));
  Clock::time_point give_up = core.GiveUpTime();
  auto ready = core.AwaitWritableServer(give_up);
  std::optional<ClientError> first_error;
  while (ready) {
    bson_error_t error{};
    ClientEvents::CommandCount count(core.events(), name);
    core.BeforeCall();
    if (mongoc_collection_read_command_with_opts(collection, &command, primary.get(), nullptr,
                                                 reply.ForOutput(), &error)) {
      return {};
    }
    if (core.NeverSent(error, count.started())) {
      ready = core.AwaitServerAgain(give_up);
      continue;
    }
    if (first_error || core.deadline().Passed() || !IsRetryableReadError(error)) {
      return std::unexpected(core.ErrorFrom(error));
    }
    // Once more, with a wait for a server of its own.
    first_error = core.ErrorFrom(error);
    give_up = core.GiveUpTime();
    ready = core.AwaitServerAgain(give_up);
  }
  if (first_error && !core.deadline().Passed()) return std::unexpected(*first_error);
  return std::unexpected(ready.error());
}

// Sends an aggregate of `collection` of `database` whose pipeline is the
// one stage {`stage`: `body`}, as a read (SendRead), its answer in `reply`.
ClientStatus SendAggregate(ClientCore& core, const std::string& database,
                           const std::string& collection, const char* stage, const bson_t& body,
                           Bson& reply) {
  CollectionHandle handle = core.GetCollection(database, collection);
  Bson first, pipeline, cursor, command;
  BSON_APPEND_DOCUMENT(first.get(), stage, &body);
  BSON_APPEND_DOCUMENT(pipeline.get(), "0", &*first);
  BSON_APPEND_UTF8(command.get(), "aggregate", collection.c_str());
  BSON_APPEND_ARRAY(command.get(), "pipeline", &*pipeline);
  BSON_APPEND_DOCUMENT(command.get(), "cursor", &*cursor);
  return SendRead(core, handle.get(), "aggregate", *command, reply);
}

// The first document of the reply's first batch, if it has one.
bool FirstOfBatch(const bson_t& reply, bson_iter_t& document, bool& found) {
  bson_iter_t iter, batch;
  found = false;
  if (!bson_iter_init(&iter, &reply) ||
      !bson_iter_find_descendant(&iter, "cursor.firstBatch", &batch) ||
      !BSON_ITER_HOLDS_ARRAY(&batch) || !bson_iter_recurse(&batch, &document)) {
    return false;
  }
  if (!bson_iter_next(&document)) return true;
  found = true;
  return BSON_ITER_HOLDS_DOCUMENT(&document);
}

ClientError Unexpected(const char* what) {
  return ClientError{{std::string("the server's answer to ") + what + " has no cursor.firstBatch"},
                     ErrorKind::kOther};
}

}  // namespace

std::expected<CollectionIdentity, ClientError> IdentityFromReply(const bson_t& reply) {
  bson_iter_t entry;
  bool found = false;
  if (!FirstOfBatch(reply, entry, found)) return std::unexpected(Unexpected("listCollections"));
  CollectionIdentity identity;
  if (!found) return identity;
  identity.exists = true;
  bson_iter_t info, uuid;
  if (bson_iter_recurse(&entry, &info) && bson_iter_find_descendant(&info, "info.uuid", &uuid) &&
      BSON_ITER_HOLDS_BINARY(&uuid)) {
    bson_subtype_t subtype;
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    bson_iter_binary(&uuid, &subtype, &length, &bytes);
    identity.uuid.assign(reinterpret_cast<const char*>(bytes), length);
  }
  return identity;
}

std::expected<int64_t, ClientError> CountFromReply(const bson_t& reply) {
  bson_iter_t entry;
  bool found = false;
  if (!FirstOfBatch(reply, entry, found)) return std::unexpected(Unexpected("the count"));
  if (!found) return 0;
  bson_iter_t n;
  if (bson_iter_recurse(&entry, &n) && bson_iter_find(&n, "n") && BSON_ITER_HOLDS_NUMBER(&n)) {
    return bson_iter_as_int64(&n);
  }
  return Fail("the server's answer to the count has no number n");
}

std::expected<CollectionIdentity, ClientError> ReadCollectionIdentity(
    ClientCore& core, const std::string& database, const std::string& collection) {
  CollectionHandle handle = core.GetCollection(database, collection);
  Bson filter, cursor, command, reply;
  BSON_APPEND_UTF8(filter.get(), "name", collection.c_str());
  BSON_APPEND_INT32(command.get(), "listCollections", 1);
  BSON_APPEND_DOCUMENT(command.get(), "filter", &*filter);
  BSON_APPEND_DOCUMENT(command.get(), "cursor", &*cursor);
  if (auto sent = SendRead(core, handle.get(), "listCollections", *command, reply); !sent) {
    return std::unexpected(sent.error());
  }
  return IdentityFromReply(*reply);
}

std::expected<int64_t, ClientError> CountCollectionRecords(ClientCore& core,
                                                           const std::string& database,
                                                           const std::string& collection) {
  // As the drivers count documents: every record is counted, never the
  // collection's own figure, which a sharded cluster can get wrong.
  Bson sum, group, reply;
  BSON_APPEND_INT32(sum.get(), "$sum", 1);
  BSON_APPEND_INT32(group.get(), "_id", 1);
  BSON_APPEND_DOCUMENT(group.get(), "n", &*sum);
  if (auto sent = SendAggregate(core, database, collection, "$group", *group, reply); !sent) {
    return std::unexpected(sent.error());
  }
  return CountFromReply(*reply);
}

std::expected<int64_t, ClientError> FigureFromReply(const bson_t& reply) {
  // One document a shard (one in all on a replica set), each with its
  // "count".
  bson_iter_t iter, batch, entry, count;
  if (!bson_iter_init(&iter, &reply) ||
      !bson_iter_find_descendant(&iter, "cursor.firstBatch", &batch) ||
      !BSON_ITER_HOLDS_ARRAY(&batch) || !bson_iter_recurse(&batch, &entry)) {
    return std::unexpected(Unexpected("$collStats"));
  }
  int64_t figure = 0;
  bool counted = false;
  while (bson_iter_next(&entry)) {
    const bool holds_count = BSON_ITER_HOLDS_DOCUMENT(&entry) &&
                             bson_iter_recurse(&entry, &count) && bson_iter_find(&count, "count") &&
                             BSON_ITER_HOLDS_NUMBER(&count);
    if (!holds_count) {
      return Fail("the server's answer to the count has no number n");
    }
    figure += bson_iter_as_int64(&count);
    counted = true;
  }
  if (!counted) return Fail("the server's answer to the count has no number n");
  return figure;
}

std::expected<int64_t, ClientError> CollectionRecordFigure(ClientCore& core,
                                                           const std::string& database,
                                                           const std::string& collection) {
  Bson count, stage, reply;
  BSON_APPEND_DOCUMENT(stage.get(), "count", &*count);
  if (auto sent = SendAggregate(core, database, collection, "$collStats", *stage, reply); !sent) {
    return std::unexpected(sent.error());
  }
  return FigureFromReply(*reply);
}

}  // namespace mongo

// The floor of an upload: what the server and the client library alone cost.
//
//   floor_upload prepare CSV OUT    encodes the work records of a student CSV
//                                   file as BSON documents, back to back, in OUT
//   floor_upload run FILE URI       sends FILE's documents to zad.student the
//                                   way cmd_upload does (drop, unordered
//                                   batches of 500, status index), with the
//                                   plain C driver and nothing else
#include <mongoc/mongoc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/read_file.h"
#include "mongo/document_arena.h"
#include "respondents/csv_reader.h"
#include "respondents/header_index.h"
#include "respondents/work_record.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "floor_upload: %s\n", message.c_str());
  return 1;
}

int Prepare(const std::string& csv_path, const std::string& out_path) {
  const auto text = base::ReadFile(csv_path);
  if (!text) return Fail(text.error().message);
  base::StringSource source(*text);
  const auto records = respondents::ReadRecords(source);
  if (!records) return Fail(records.error().message);
  const respondents::WorkRecords work = respondents::BuildWorkRecords(
      *records, respondents::HeaderIndex((*records)[0]), respondents::RespondentKind::kStudent);
  mongo::DocumentArena encoded;
  work.Encode(0, work.size(), encoded);
  std::ofstream out(out_path, std::ios::binary);
  for (size_t i = 0; i < encoded.size(); ++i) {
    const std::string_view document = encoded.Document(i);
    out.write(document.data(), static_cast<std::streamsize>(document.size()));
  }
  return out ? 0 : Fail("cannot write " + out_path);
}

int Run(const std::string& path, const std::string& uri) {
  const auto bytes = base::ReadFile(path);
  if (!bytes) return Fail(bytes.error().message);
  // The documents, already encoded, as views the client library can send.
  struct alignas(128) View {
    bson_t bson;
  };
  std::vector<View> documents;
  documents.reserve(bytes->size() / 300);
  for (size_t at = 0; at + 4 <= bytes->size();) {
    uint32_t length;
    std::memcpy(&length, bytes->data() + at, 4);
    documents.emplace_back();
    bson_init_static(&documents.back().bson, reinterpret_cast<const uint8_t*>(bytes->data() + at),
                     length);
    at += length;
  }

  // No counters file in /dev/shm, which a failed run would leave behind.
  setenv("MONGOC_DISABLE_SHM", "1", 1);
  mongoc_init();
  bson_error_t error;
  mongoc_client_t* client = mongoc_client_new(uri.c_str());
  if (client == nullptr) return Fail("bad connection string");
  mongoc_collection_t* collection = mongoc_client_get_collection(client, "zad", "student");
  mongoc_collection_drop_with_opts(collection, nullptr, &error);  // a missing one is fine

  bson_t options = BSON_INITIALIZER;
  BSON_APPEND_BOOL(&options, "ordered", false);
  BSON_APPEND_BOOL(&options, "validate", false);
  std::vector<const bson_t*> batch;
  for (size_t start = 0; start < documents.size(); start += 500) {
    const size_t end = std::min(start + 500, documents.size());
    batch.clear();
    for (size_t i = start; i < end; ++i) batch.push_back(&documents[i].bson);
    if (!mongoc_collection_insert_many(collection, batch.data(), batch.size(), &options, nullptr,
                                       &error)) {
      return Fail(error.message);
    }
  }
  bson_t keys = BSON_INITIALIZER;
  BSON_APPEND_INT32(&keys, "status", 1);
  bson_t index = BSON_INITIALIZER, indexes = BSON_INITIALIZER, command = BSON_INITIALIZER;
  BSON_APPEND_DOCUMENT(&index, "key", &keys);
  BSON_APPEND_UTF8(&index, "name", "status_1");
  BSON_APPEND_DOCUMENT(&indexes, "0", &index);
  BSON_APPEND_UTF8(&command, "createIndexes", "student");
  BSON_APPEND_ARRAY(&command, "indexes", &indexes);
  if (!mongoc_collection_write_command_with_opts(collection, &command, nullptr, nullptr, &error)) {
    return Fail(error.message);
  }
  std::printf("inserted %zu student docs\n", documents.size());
  mongoc_collection_destroy(collection);
  mongoc_client_destroy(client);
  mongoc_cleanup();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "prepare") == 0) return Prepare(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "run") == 0) return Run(argv[2], argv[3]);
  std::fprintf(stderr, "usage: floor_upload prepare CSV OUT | run FILE URI\n");
  return 2;
}

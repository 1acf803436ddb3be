/*
 * Drops a collection, fills it with work records and indexes it, in three functions that share no
 * state. The upload encodes one range of records into an arena, inserts it and reuses the arena,
 * so only one encoded batch is held at a time. A failed insert returns at once and leaves earlier
 * batches in the collection.
 */
#include "respondents/upload.h"

#include <algorithm>
#include <string>
#include <vector>

namespace respondents {

void ResetCollection(mongo::WritableCollection& collection, base::Reporter& reporter) {
  if (auto dropped = collection.Drop(); !dropped) {
    reporter.Notice("drop (ignored): " + dropped.error().message);
  }
}

std::expected<int64_t, base::Error> UploadWorkRecords(mongo::WritableCollection& collection,
                                                      const WorkRecords& records,
                                                      RespondentKind kind,
                                                      base::Reporter& reporter) {
  const size_t count = records.size();
  // One batch is encoded at a time, into a buffer reused by the next.
  mongo::DocumentArena encoded;
  int64_t total = 0;
  for (size_t start = 0; start < count; start += kBatchSize) {
    // The last batch may be short: 1234 records give 0-500, 500-1000 and 1000-1234.
    const size_t end = std::min(start + kBatchSize, count);
    // Documents(0, end - start) counts from the start of this batch, so the previous one must be
    // gone.
    encoded.Clear();
    records.Encode(start, end, encoded);
    auto inserted = collection.InsertMany(encoded.Documents(0, end - start), /*ordered=*/false);
    if (!inserted) {
      return base::Fail("insert batch " + std::to_string(start) + "-" + std::to_string(end) + ": " +
                        inserted.error().message);
    }
    // Progress counts from 1: start 500 with 500 inserted prints 501..1000.
    reporter.Progress("  inserted " + std::to_string(start + 1) + ".." +
                      std::to_string(static_cast<int64_t>(start) + *inserted));
    total += *inserted;
  }
  reporter.Progress("inserted " + std::to_string(total) + " " + std::string(Name(kind)) + " docs");
  return total;
}

void EnsureStatusIndex(mongo::WritableCollection& collection, base::Reporter& reporter) {
  auto created = collection.CreateIndex("status");
  if (!created) reporter.Notice("index: " + created.error().message);
}

}  // namespace respondents

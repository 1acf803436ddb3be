/*
 * Drives the collection through a load: drop, batched inserts, index. The insert loop encodes a
 * slice of the records into one arena, sends it, and adds the count the collection reports to a
 * running total that the optional check also sees. An insert or check error returns at once, and
 * batches already inserted stay in the collection.
 */
#include "respondents/upload.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace respondents {

bool ResetCollection(mongo::WritableCollection& collection, base::Reporter& reporter) {
  auto dropped = collection.Drop();
  if (!dropped) reporter.Notice("drop (ignored): " + dropped.error().message);
  return dropped.has_value();
}

std::expected<int64_t, base::Error> UploadWorkRecords(mongo::WritableCollection& collection,
                                                      const WorkRecords& records,
                                                      RespondentKind kind, base::Reporter& reporter,
                                                      LoadCheck* check) {
  const size_t count = records.size();
  if (check != nullptr) check->BeforeLoad();
  // One batch is encoded at a time, into a buffer reused by the next.
  mongo::DocumentArena encoded;
  int64_t total = 0;
  // 1234 records give the ranges 0-500, 500-1000 and 1000-1234. With none, the loop is skipped,
  // yet the checks before and after the load still run.
  for (size_t start = 0; start < count; start += kBatchSize) {
    const size_t end = std::min(start + kBatchSize, count);
    // The arena must be emptied first: documents are taken from index 0, so leftovers would be
    // sent again.
    encoded.Clear();
    records.Encode(start, end, encoded);
    auto inserted = collection.InsertMany(encoded.Documents(0, end - start), /*ordered=*/false);
    if (!inserted) {
      std::string message = "insert batch " + std::to_string(start) + "-" + std::to_string(end) +
                            ": " + inserted.error().message;
      if (check != nullptr) {
        // Here total counts the earlier batches only, not the failed one.
        message = check->FailedBatchMessage(std::move(message), inserted.error(), total,
                                            static_cast<int64_t>(end - start));
      }
      return base::Fail(std::move(message));
    }
    // The upper bound comes from the reported count, not from end.
    reporter.Progress("  inserted " + std::to_string(start + 1) + ".." +
                      std::to_string(static_cast<int64_t>(start) + *inserted));
    total += *inserted;
    if (check != nullptr && start == 0) {
      if (auto checked = check->AfterFirstBatch(total, end < count); !checked) {
        return std::unexpected(checked.error());
      }
    }
  }
  reporter.Progress("inserted " + std::to_string(total) + " " + std::string(Name(kind)) + " docs");
  if (check != nullptr) {
    if (auto checked = check->AfterLoad(total); !checked) return std::unexpected(checked.error());
  }
  return total;
}

void EnsureStatusIndex(mongo::WritableCollection& collection, base::Reporter& reporter) {
  auto created = collection.CreateIndex("status");
  if (!created) reporter.Notice("index: " + created.error().message);
}

}  // namespace respondents

// Writing work records to the respondent collection.
//
// Three steps that the run calls at fixed points: reset (drop) the
// collection, insert the records in unordered batches of 500 with a
// progress line per batch and a total, and ensure the index on `status`.
// Dropping and indexing report failures as notices and go on; a failed
// batch is returned as an error that ends the run, and so is a collection
// that another client changed meanwhile (load_check.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "base/error.h"
#include "base/reporter.h"
#include "mongo/collection.h"
#include "respondents/load_check.h"
#include "respondents/respondent_kind.h"
#include "respondents/work_record.h"

namespace respondents {

inline constexpr size_t kBatchSize = 500;

// Drops the collection; a failure is the notice "drop (ignored): ...".
// Returns whether the collection was dropped (or was not there).
bool ResetCollection(mongo::WritableCollection& collection, base::Reporter& reporter);

// Inserts every record, batch after batch, and returns how many were
// inserted. A failed batch ends the upload with
// "insert batch START-END: ..." (0-based start, exclusive end). `check`,
// unless null, checks the collection before the first batch, after it and
// after the last (and explains a failed batch): a failure of it ends the
// upload too.
[[nodiscard]] std::expected<int64_t, base::Error> UploadWorkRecords(
    mongo::WritableCollection& collection, const WorkRecords& records, RespondentKind kind,
    base::Reporter& reporter, LoadCheck* check = nullptr);

// Creates the index {status: 1}; a failure is the notice "index: ...".
void EnsureStatusIndex(mongo::WritableCollection& collection, base::Reporter& reporter);

}  // namespace respondents

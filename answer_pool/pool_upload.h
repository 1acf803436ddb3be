// Replacing the student answer pool in the database.
//
// Reads the answer-pool file, and only when it is valid drops the pool
// collection and inserts one record per question: `_id` and `qno` the
// question key, `options` its options (null when the file says null).
// Every problem is a notice; the run always goes on.
#pragma once

#include <optional>
#include <string_view>

#include "base/reporter.h"
#include "mongo/collection.h"

namespace answer_pool {

inline constexpr char kAnswerPoolFile[] = "student_answer_pool.json";
inline constexpr char kAnswerPoolCollection[] = "student_answer_pool";

// Reads kAnswerPoolFile from the working directory and replaces the pool.
void UploadAnswerPool(mongo::WritableCollection& collection, base::Reporter& reporter);

// Replaces the pool from the file's text; nullopt means the file could not
// be read.
void ReplaceAnswerPool(std::optional<std::string_view> file_text,
                       mongo::WritableCollection& collection, base::Reporter& reporter);

}  // namespace answer_pool

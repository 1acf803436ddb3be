/*
 * Carries the answer pool from file text to database records: UploadAnswerPool reads the file, and
 * ReplaceAnswerPool parses the text, drops the collection and inserts one document per question. A
 * failed read or parse returns before the drop, so the stored pool survives bad input. Once the
 * drop has run, a failed insert does not bring the old records back.
 */
#include "answer_pool/pool_upload.h"

#include <string>
#include <vector>

#include "answer_pool/pool_reader.h"
#include "base/read_file.h"
#include "mongo/document_arena.h"

namespace answer_pool {

void UploadAnswerPool(mongo::WritableCollection& collection, base::Reporter& reporter) {
  const auto text = base::ReadFile(kAnswerPoolFile);
  ReplaceAnswerPool(text ? std::optional<std::string_view>(*text) : std::nullopt, collection,
                    reporter);
}

void ReplaceAnswerPool(std::optional<std::string_view> file_text,
                       mongo::WritableCollection& collection, base::Reporter& reporter) {
  if (!file_text) {
    reporter.Notice(std::string(kAnswerPoolFile) + " not found, skipping pool upload");
    return;
  }
  const auto pool = ParseAnswerPool(*file_text);
  if (!pool) {
    reporter.Notice("pool parse: " + pool.error().message);
    return;
  }
  // The pool is replaced whole; a failed drop leaves the insert to say more.
  (void)collection.Drop();
  // This check comes after the drop, so a file holding {} or null clears the stored pool and still
  // gives a notice.
  if (pool->empty()) {
    reporter.Notice("pool insert: must provide at least one element in input slice");
    return;
  }
  mongo::DocumentArena records;
  for (const Question& question : *pool) {
    records.BeginDocument();
    records.AppendUtf8("_id", question.key);
    records.AppendUtf8("qno", question.key);
    // The field is written in both cases, so each record has the same three fields.
    if (question.options) {
      records.AppendUtf8Array("options", *question.options);
    } else {
      records.AppendNull("options");
    }
    records.EndDocument();
  }
  const auto inserted =
      collection.InsertMany(records.Documents(0, records.size()), /*ordered=*/true);
  if (!inserted) {
    reporter.Notice("pool insert: " + inserted.error().message);
    return;
  }
  reporter.Progress("inserted " + std::to_string(pool->size()) + " answer-pool questions");
}

}  // namespace answer_pool

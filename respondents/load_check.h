// LoadCheck: whether the respondent collection holds what this run loaded.
//
// Another client (a second run of the tool, say) may drop the collection
// and fill it while this run loads it: this run's later batches then meet
// no collision, yet part of what it loaded is gone and the other's records
// stand in its place. The server gives each collection a new UUID whenever
// it is created, so the check learns the collection's identity before the
// first batch and compares it after the last, together with the number of
// records, which must be those of this run plus, when the run did not
// empty it, those that were there before. Where the server reports no UUID
// the count alone decides.
//
// After its drop, the run learns the identity before anything of it is in
// the collection: it creates the collection (as its first insert would,
// writing nothing else) and reads it then. Learned after the first batch,
// it could be that of a collection another client dropped and created again
// in the middle of that batch, which would hold this run's later records
// beside the other's. Nothing before the first batch may change what a run
// reports, so when a step there fails the check learns the identity right
// after the first batch instead, and the insert reports what it meets, as
// it always has.
//
// A run that did not empty the collection (-drop=false, or a drop that
// failed) does neither: its create would be the first contact with the
// cluster, and one that does not answer would cost a wait of its own. It
// learns the identity right after the first batch, and what was there
// before as the count then less that batch. What another client does
// within that batch or that read is not seen, and a load of one batch has
// nothing to compare: it is not checked.
//
// Only reads, but for that create, each bound to the run deadline and
// retried as reads are (mongo/collection.h). When the writes are not
// confirmed (w=0) the run cannot know what was stored, and nothing is
// checked.
//
// Holds a reference to the collection, which must outlive it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "mongo/collection.h"
#include "mongo/error.h"

namespace respondents {

class LoadCheck {
 public:
  // `name` names the collection in messages ("zad.faculty"). `emptied`:
  // the run dropped the collection just before the load, so that nothing
  // of it was there before.
  LoadCheck(mongo::WritableCollection& collection, std::string name, bool emptied);

  // Before the first batch, when the run emptied the collection: creates it
  // and learns its identity. Fails never: what it could not learn is
  // learned after the first batch.
  void BeforeLoad();

  // After the first batch (`inserted` records; `more` when other batches
  // follow): learns what BeforeLoad could not. A collection gone already
  // was dropped meanwhile. A load of one batch that could learn nothing
  // before it has nothing to compare, and is not checked.
  [[nodiscard]] base::Status AfterFirstBatch(int64_t inserted, bool more);

  // After the last batch, `inserted` records in all: fails when the
  // collection was dropped or changed meanwhile.
  [[nodiscard]] base::Status AfterLoad(int64_t inserted);

  // The message `message` of a batch that failed (`error`), after
  // `inserted` records of earlier batches, `batch_length` records long,
  // with the cause added when the collection held keys of another client's
  // records: the run had emptied it (its own keys are unique), or it was
  // created again since the first batch, or it holds more records than
  // were there before and this run could have stored.
  std::string FailedBatchMessage(std::string message, const mongo::ClientError& error,
                                 int64_t inserted, int64_t batch_length);

 private:
  // The failure of a collection found dropped or changed.
  base::Error Changed(int64_t inserted, int64_t now) const;

  // The failure of a read of the check, `when` it was made.
  static base::Error ReadError(const std::string& name, const char* when, const base::Error& error);

  mongo::WritableCollection& collection_;
  const std::string name_;
  const bool emptied_;
  const bool confirmed_;
  std::optional<int64_t> before_;                      // known once emptied or counted
  std::optional<mongo::CollectionIdentity> identity_;  // after the first batch
};

}  // namespace respondents

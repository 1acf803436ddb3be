#include "respondents/load_check.h"

#include <utility>

namespace respondents {

namespace {

constexpr char kRunAgain[] = "run again when no other load of it is running";
constexpr char kAfterFirstBatch[] = "after its first batch";
constexpr char kAfterLoad[] = "after loading it";

}  // namespace

LoadCheck::LoadCheck(mongo::WritableCollection& collection, std::string name, bool emptied)
    : collection_(collection),
      name_(std::move(name)),
      emptied_(emptied),
      confirmed_(collection.WritesConfirmed()) {
  if (emptied_) before_ = 0;
}

base::Error LoadCheck::Changed(int64_t inserted, int64_t now) const {
  std::string figures = std::to_string(inserted) + " records inserted";
  if (!emptied_) figures += " beside " + std::to_string(before_.value_or(0)) + " there before";
  return base::Error{name_ +
                     " was dropped or changed by another client while this run loaded it (" +
                     figures + ", " + std::to_string(now) + " there now); " + kRunAgain};
}

base::Error LoadCheck::ReadError(const std::string& name, const char* when,
                                 const base::Error& error) {
  return base::Error{"could not check " + name + " " + when + ": " + error.message};
}

void LoadCheck::BeforeLoad() {
  // Only after a drop that reached the server: as the first contact with a
  // cluster that does not answer, the create would add a wait of its own
  // before the insert's.
  if (!confirmed_ || !emptied_ || !collection_.Create()) return;
  auto identity = collection_.ReadIdentity();
  if (identity && identity->exists) identity_ = *identity;
}

base::Status LoadCheck::AfterFirstBatch(int64_t inserted, bool more) {
  if (!confirmed_ || !more || (identity_ && before_)) return {};
  if (!identity_) {
    auto identity = collection_.ReadIdentity();
    if (!identity) return std::unexpected(ReadError(name_, kAfterFirstBatch, identity.error()));
    if (!identity->exists) return std::unexpected(Changed(inserted, 0));
    identity_ = *identity;
  }
  if (!before_) {
    auto count = collection_.CountRecords();
    if (!count) return std::unexpected(ReadError(name_, kAfterFirstBatch, count.error()));
    before_ = *count - inserted;
  }
  return {};
}

base::Status LoadCheck::AfterLoad(int64_t inserted) {
  if (!confirmed_ || !before_) return {};
  bool replaced = false;
  if (identity_) {
    auto identity = collection_.ReadIdentity();
    if (!identity) return std::unexpected(ReadError(name_, kAfterLoad, identity.error()));
    replaced = *identity != *identity_;
  }
  // The collection's own figure serves when it is what the run expects; any
  // other is checked by counting every record.
  auto count = collection_.CountRecords(*before_ + inserted);
  if (!count) return std::unexpected(ReadError(name_, kAfterLoad, count.error()));
  if (!replaced && *count == *before_ + inserted) return {};
  return std::unexpected(Changed(inserted, *count));
}

std::string LoadCheck::FailedBatchMessage(std::string message, const mongo::ClientError& error,
                                          int64_t inserted, int64_t batch_length) {
  if (!confirmed_ || error.kind != mongo::ErrorKind::kDuplicateKeys) return message;
  // The run's own keys are unique: in a collection it emptied, a key held
  // already is another client's.
  bool another = emptied_;
  if (!another && identity_) {
    auto identity = collection_.ReadIdentity();
    another = identity && *identity != *identity_;
  }
  if (!another && before_) {
    auto count = collection_.CountRecords();
    another = count && *count > *before_ + inserted + batch_length;
  }
  if (!another) return message;
  return message + "; another client loaded " + name_ + " during this run: " + kRunAgain;
}

}  // namespace respondents

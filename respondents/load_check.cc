#include "respondents/load_check.h"

#include <utility>

namespace respondents {

namespace {

constexpr char kRunAgain[] = "run again when no other load of it is running";

}  // namespace

LoadCheck::LoadCheck(mongo::WritableCollection& collection, std::string name, bool emptied)
    : collection_(collection),
      name_(std::move(name)),
      emptied_(emptied),
      confirmed_(collection.WritesConfirmed()) {}

base::Status LoadCheck::BeforeLoad() {
  if (!confirmed_ || emptied_) return {};
  auto count = collection_.CountRecords();
  if (!count) {
    return base::Fail("could not check " + name_ + " before loading it: " + count.error().message,
                      count.error().kind);
  }
  before_ = *count;
  return {};
}

base::Error LoadCheck::Changed(int64_t inserted, int64_t now) const {
  std::string figures = std::to_string(inserted) + " records inserted";
  if (!emptied_) figures += " beside " + std::to_string(before_) + " there before";
  return base::Error{name_ +
                     " was dropped or changed by another client while this run loaded it (" +
                     figures + ", " + std::to_string(now) + " there now); " + kRunAgain};
}

base::Status LoadCheck::AfterFirstBatch(int64_t inserted) {
  if (!confirmed_) return {};
  auto identity = collection_.ReadIdentity();
  if (!identity) {
    return base::Fail(
        "could not check " + name_ + " after its first batch: " + identity.error().message,
        identity.error().kind);
  }
  if (!identity->exists) return std::unexpected(Changed(inserted, 0));
  identity_ = *identity;
  return {};
}

base::Status LoadCheck::AfterLoad(int64_t inserted) {
  if (!confirmed_) return {};
  bool replaced = false;
  if (identity_) {
    auto identity = collection_.ReadIdentity();
    if (!identity) {
      return base::Fail(
          "could not check " + name_ + " after loading it: " + identity.error().message,
          identity.error().kind);
    }
    replaced = *identity != *identity_;
  }
  auto count = collection_.CountRecords();
  if (!count) {
    return base::Fail("could not check " + name_ + " after loading it: " + count.error().message,
                      count.error().kind);
  }
  if (!replaced && *count == before_ + inserted) return {};
  return std::unexpected(Changed(inserted, *count));
}

std::string LoadCheck::FailedBatchMessage(std::string message, const base::Error& error,
                                          int64_t inserted, int64_t batch_length) {
  if (!confirmed_ || error.kind != base::ErrorKind::kDuplicateKeys) return message;
  // The run's own keys are unique: in a collection it emptied, a key held
  // already is another client's.
  bool another = emptied_;
  if (!another && identity_) {
    auto identity = collection_.ReadIdentity();
    another = identity && *identity != *identity_;
  }
  if (!another) {
    auto count = collection_.CountRecords();
    another = count && *count > before_ + inserted + batch_length;
  }
  if (!another) return message;
  return message + "; another client loaded " + name_ + " during this run: " + kRunAgain;
}

}  // namespace respondents

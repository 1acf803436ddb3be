/*
 * Feeds a CSV file to a reader chunk by chunk, holding one descriptor from open to the final check
 * that the content stayed the same.
 */
#include "cmd_upload/csv_file.h"

#include "base/read_file.h"

namespace cmd_upload {

std::expected<CsvFile, base::Error> CsvFile::Open(const std::string& path) {
  auto file = base::OpenForReading(path);
  if (!file) return std::unexpected(std::move(file.error()));
  const std::optional<base::FileVersion> version = base::VersionOf(*file);
  return CsvFile(path, std::move(*file), version);
}

std::optional<size_t> CsvFile::SizeHint() const {
  if (!version_) return std::nullopt;
  return static_cast<size_t>(version_->size);
}

std::expected<base::ReadResult, base::Error> CsvFile::Read(std::span<char> buffer) {
  const auto n = base::ReadSome(file_, path_, buffer);
  if (!n) return std::unexpected(n.error());
  // Zero bytes means the end, so an empty buffer would look like the end too; pass a non-empty
  // one.
  return base::ReadResult{*n, *n == 0};
}

base::Status CsvFile::CheckUnchanged() const {
  // Without a version from opening there is nothing to compare, so the check passes.
  if (!version_ || base::VersionOf(file_) == version_) return {};
  return base::Fail(path_ + " changed while it was read; run again once it is complete");
}

}  // namespace cmd_upload

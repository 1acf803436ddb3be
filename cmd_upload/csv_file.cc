#include "cmd_upload/csv_file.h"

#include <sys/stat.h>

#include "base/read_file.h"

namespace cmd_upload {

std::expected<CsvFile, base::Error> CsvFile::Open(const std::string& path) {
  auto file = base::OpenForReading(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return CsvFile(path, std::move(*file));
}

std::optional<size_t> CsvFile::SizeHint() const {
  struct stat status;
  if (::fstat(file_.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return static_cast<size_t>(status.st_size);
}

std::expected<respondents::ReadResult, base::Error> CsvFile::Read(std::span<char> buffer) {
  const auto n = base::ReadSome(file_, path_, buffer);
  if (!n) return std::unexpected(n.error());
  return respondents::ReadResult{*n, *n == 0};
}

}  // namespace cmd_upload

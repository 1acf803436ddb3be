#include "cmd_upload/csv_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/read_file.h"

namespace cmd_upload {

std::expected<CsvFile, base::Error> CsvFile::Open(const std::string& path) {
  const auto fd = base::OpenForReading(path);
  if (!fd) return std::unexpected(fd.error());
  return CsvFile(path, *fd);
}

CsvFile::CsvFile(CsvFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
  other.fd_ = -1;
}

CsvFile::~CsvFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<size_t> CsvFile::SizeHint() const {
  struct stat status;
  if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return static_cast<size_t>(status.st_size);
}

std::expected<respondents::ReadResult, base::Error> CsvFile::Read(std::span<char> buffer) {
  while (true) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n > 0) return respondents::ReadResult{static_cast<size_t>(n), false};
    if (n == 0) return respondents::ReadResult{0, true};
    if (errno != EINTR) return base::Fail("read " + path_ + ": " + std::strerror(errno));
  }
}

}  // namespace cmd_upload

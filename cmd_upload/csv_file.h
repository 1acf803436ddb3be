// CsvFile: the respondent CSV file, open for reading.
//
// Opened read-only; other programs may go on reading and writing it. Read
// errors read "read PATH: reason", open errors "open PATH: reason", with the
// path exactly as given and the operating system's reason.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "respondents/byte_source.h"

namespace cmd_upload {

class CsvFile final : public respondents::ByteSource {
 public:
  [[nodiscard]] static std::expected<CsvFile, base::Error> Open(const std::string& path);

  CsvFile(CsvFile&& other) noexcept;
  CsvFile& operator=(CsvFile&&) = delete;
  ~CsvFile() override;

  [[nodiscard]] std::expected<respondents::ReadResult, base::Error> Read(
      std::span<char> buffer) override;
  std::optional<size_t> SizeHint() const override;

 private:
  CsvFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::string path_;
  int fd_;
};

}  // namespace cmd_upload

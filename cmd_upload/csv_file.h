// CsvFile: the respondent CSV file, open for reading.
//
// Opened read-only; other programs may go on reading and writing it. Read
// errors read "read PATH: reason", open errors "open PATH: reason", with the
// path exactly as given and the operating system's reason. The file closes
// when the CsvFile goes.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/file_descriptor.h"
#include "respondents/byte_source.h"

namespace cmd_upload {

class CsvFile final : public respondents::ByteSource {
 public:
  [[nodiscard]] static std::expected<CsvFile, base::Error> Open(const std::string& path);

  [[nodiscard]] std::expected<respondents::ReadResult, base::Error> Read(
      std::span<char> buffer) override;
  std::optional<size_t> SizeHint() const override;

 private:
  CsvFile(std::string path, base::FileDescriptor file)
      : path_(std::move(path)), file_(std::move(file)) {}

  std::string path_;
  base::FileDescriptor file_;
};

}  // namespace cmd_upload

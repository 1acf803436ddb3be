// CsvFile: the respondent CSV file, open for reading.
//
// Opened read-only; other programs may go on reading and writing it. Read
// errors read "read PATH: reason", open errors "open PATH: reason", with the
// path exactly as given and the operating system's reason. The file closes
// when the CsvFile goes.
//
// A regular file's version (base::FileVersion) is taken when it opens;
// CheckUnchanged, called after the last read, tells whether every byte read
// belongs to that one content, and not partly to a file still being
// written. Pipes and other files that are not regular have no version and
// always pass.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/byte_source.h"
#include "base/error.h"
#include "base/file_descriptor.h"
#include "base/file_version.h"

namespace cmd_upload {

class CsvFile final : public base::ByteSource {
 public:
  [[nodiscard]] static std::expected<CsvFile, base::Error> Open(const std::string& path);

  [[nodiscard]] std::expected<base::ReadResult, base::Error> Read(std::span<char> buffer) override;
  std::optional<size_t> SizeHint() const override;

  // Fails with "PATH changed while it was read; run again once it is
  // complete" when the file's size or modification time now differ from
  // when it was opened.
  [[nodiscard]] base::Status CheckUnchanged() const;

 private:
  CsvFile(std::string path, base::FileDescriptor file, std::optional<base::FileVersion> version)
      : path_(std::move(path)), file_(std::move(file)), version_(version) {}

  std::string path_;
  base::FileDescriptor file_;
  std::optional<base::FileVersion> version_;  // none unless a regular file
};

}  // namespace cmd_upload

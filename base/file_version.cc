/*
 * Takes the version from the open descriptor, not from a path, and gives none when fstat fails or
 * the file is not regular.
 */
#include "base/file_version.h"

#include <sys/stat.h>

namespace base {

std::optional<FileVersion> VersionOf(const FileDescriptor& file) {
  struct stat status;
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileVersion{static_cast<int64_t>(status.st_size),
                     static_cast<int64_t>(status.st_mtim.tv_sec),
                     static_cast<int64_t>(status.st_mtim.tv_nsec)};
}

}  // namespace base

// FileDescriptor: owns an open file descriptor and closes it when it goes.
//
// Move-only; a moved-from or default-made FileDescriptor holds none (-1).
// The descriptor is closed once, by the destructor or by reset(); release()
// hands it over to the caller, who closes it.
#pragma once

namespace base {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes ownership of `fd`, which is open or -1.
  explicit FileDescriptor(int fd) : fd_(fd) {}

  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  // The descriptor, still owned here; -1 when none is held.
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Gives up ownership without closing; returns the descriptor (-1 if none).
  [[nodiscard]] int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes the descriptor held, if any, and takes `fd` in its place.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

}  // namespace base

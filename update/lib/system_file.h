#pragma once
// A POSIX file descriptor that closes itself, and the system's error texts.

#include "base/result.h"

#include <filesystem>
#include <span>
#include <string>
#include <utility>

namespace movri::update {

// The operating system's description of an errno value.
std::string system_error_text(int error_number);

class SystemFile {
 public:
  SystemFile() = default;
  explicit SystemFile(int fd) : fd_(fd) {}
  SystemFile(SystemFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  SystemFile& operator=(SystemFile&& other) noexcept;
  ~SystemFile();

  // Each failure is the system's error text.
  static Result<SystemFile> open_for_reading(const std::filesystem::path& path);

  int descriptor() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  // Up to buffer.size() bytes; 0 at the end of the file.
  Result<std::size_t> read_some(std::span<char> buffer);
  // All of data; a write that makes no progress is a failure.
  Status<> write_all(std::span<const char> data);
  // Moves the read and write position to the start or the end.
  Status<> seek_to_start();
  Status<> seek_to_end();
  // Cuts the file to nothing; the position moves to the start.
  Status<> empty();
  // Waits until what was written is on disk, so that a late write error is seen.
  Status<> sync();
  // Closes now so that a late write error is seen.
  Status<> close();

 private:
  int fd_ = -1;
};

}  // namespace movri::update

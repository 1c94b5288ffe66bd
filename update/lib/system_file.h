#pragma once
// A POSIX file descriptor that closes itself, and the system's error texts.

#include "core/result.h"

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
  // Created with permission bits 0666 (less the file-creation mask), or emptied.
  static Result<SystemFile> create_or_empty(const std::filesystem::path& path);
  static Result<SystemFile> open_for_appending(const std::filesystem::path& path);

  // Up to buffer.size() bytes; 0 at the end of the file.
  Result<std::size_t> read_some(std::span<char> buffer);
  // All of data; a write that makes no progress is a failure.
  Status<> write_all(std::span<const char> data);
  // Closes now so that a late write error is seen.
  Status<> close();

 private:
  int fd_ = -1;
};

}  // namespace movri::update

/*
 * Wraps the POSIX calls on one owned descriptor and turns errno into text at the point of failure.
 * A value of -1 means nothing is owned, and moving or closing leaves that behind, so a descriptor
 * is closed once.
 */
#include "update/lib/system_file.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace movri::update {

std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

SystemFile& SystemFile::operator=(SystemFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SystemFile::~SystemFile() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

Result<SystemFile> open_with(const std::filesystem::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return fail(system_error_text(errno));
  return SystemFile(fd);
}

}  // namespace

Result<SystemFile> SystemFile::open_for_reading(const std::filesystem::path& path) {
  return open_with(path, O_RDONLY);
}


Result<std::size_t> SystemFile::read_some(std::span<char> buffer) {
  for (;;) {
    ssize_t count = ::read(fd_, buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    // A signal may interrupt the call before any byte is read; that is no failure, so the read is
    // repeated.
    if (errno != EINTR) return fail(system_error_text(errno));
  }
}

Status<> SystemFile::write_all(std::span<const char> data) {
  while (!data.empty()) {
    ssize_t count = ::write(fd_, data.data(), data.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return fail(system_error_text(errno));
    if (count == 0) return fail("the file took no bytes");
    // write may take fewer bytes than offered; the loop goes on with the rest.
    data = data.subspan(static_cast<std::size_t>(count));
  }
  return Unit{};
}

Status<> SystemFile::seek_to_start() {
  if (::lseek(fd_, 0, SEEK_SET) < 0) return fail(system_error_text(errno));
  return Unit{};
}

Status<> SystemFile::seek_to_end() {
  if (::lseek(fd_, 0, SEEK_END) < 0) return fail(system_error_text(errno));
  return Unit{};
}

Status<> SystemFile::empty() {
  if (::ftruncate(fd_, 0) != 0) return fail(system_error_text(errno));
  // ftruncate leaves the position where it was; without the move, the next write would leave a gap
  // of zero bytes before it.
  return seek_to_start();
}

Status<> SystemFile::sync() {
  if (::fsync(fd_) != 0) return fail(system_error_text(errno));
  return Unit{};
}

Status<> SystemFile::close() {
  // Given up before closing, so the destructor cannot close the same number again after it has
  // been reused.
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return fail(system_error_text(errno));
  return Unit{};
}

}  // namespace movri::update

#include "core/pty/link_claim.h"

#include "core/pty/open_files_error.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace movri {

namespace {

// Who holds a lock, from the process id its holder wrote into the file. A
// holder that has only just taken the lock may not have written it yet.
std::string holder_of(int lock_fd) {
  char text[32];
  ssize_t size = ::pread(lock_fd, text, sizeof text - 1, 0);
  if (size <= 0) return "进程号未知";
  text[size] = '\0';
  char* end = nullptr;
  long pid = std::strtol(text, &end, 10);
  if (pid <= 0 || end == text) return "进程号未知";
  std::string holder = "pid " + std::to_string(pid);
  // The program's name, as it was started: argv[0] up to its first NUL.
  std::string program;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/cmdline"), program, '\0');
  if (!program.empty()) holder += " " + std::filesystem::path(program).filename().string();
  return holder;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string kind_of(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something else";
}

// Why a lock file we are about to lock and write a process id into is not
// ours to write, if it is not. The lock folder is the user's alone, but a
// hard link put there (by hand, by a confused program) leads to a file
// anywhere, which the pid would overwrite.
std::optional<std::string> lock_file_refusal(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return "it is " + kind_of(status.st_mode) + ", not a regular file";
  if (status.st_nlink != 1)
    return "it has " + std::to_string(status.st_nlink) + " hard links: another name leads to the same file";
  if (status.st_uid != ::geteuid())
    return "it belongs to another user (uid " + std::to_string(status.st_uid) + ")";
  return std::nullopt;
}

VspError refused(const std::string& what, const std::filesystem::path& path, const std::string& reason) {
  return {VspError::Kind::Io, what + " " + path.string() + " refused: " + reason};
}

// The system's own words ("File name too long", "Is a directory") say what
// went wrong but not with which file.
VspError failed_at(const std::string& what, const std::filesystem::path& path, int errno_value) {
  return {VspError::Kind::Io, what + " " + path.string() + ": " + io_error(errno_value).value};
}

}  // namespace

LinkClaim::LinkClaim(std::filesystem::path link, std::filesystem::path lock_path, UniqueFd lock)
    : link_(std::move(link)), lock_path_(std::move(lock_path)), lock_(std::move(lock)) {}

LinkClaim::LinkClaim(LinkClaim&& other) noexcept = default;

Status<VspError> LinkClaim::make_link(const std::string& target) {
  // A symbolic link at the name is a stale one (we hold its lock); anything
  // else there was put by someone else, and is theirs to remove.
  struct stat status{};
  if (::lstat(link_.c_str(), &status) == 0) {
    if (!S_ISLNK(status.st_mode))
      return Failure{VspError{VspError::Kind::Io, "link " + link_.string() + " cannot be made: " +
                                                      kind_of(status.st_mode) +
                                                      " is in its place (only a link is replaced); move it away or "
                                                      "choose another name"}};
    if (::unlink(link_.c_str()) != 0 && errno != ENOENT) return Failure{failed_at("link", link_, errno)};
  } else if (errno != ENOENT) {
    return Failure{failed_at("link", link_, errno)};
  }
  if (::symlink(target.c_str(), link_.c_str()) != 0) return Failure{failed_at("link", link_, errno)};
  target_ = target;
  return Unit{};
}

Status<VspError> LinkClaim::repoint(const std::string& target) {
  char now[PATH_MAX];
  ssize_t size = ::readlink(link_.c_str(), now, sizeof now);
  if (target_.empty() || size < 0 || std::string_view(now, static_cast<std::size_t>(size)) != target_)
    return Failure{VspError{VspError::Kind::Io, "link " + link_.string() + " was changed by someone else: left as it is"}};
  // Made beside the lock file, whose name no link can have, then renamed over the link.
  std::filesystem::path fresh = lock_path_;
  fresh += ".link";
  ::unlink(fresh.c_str());
  if (::symlink(target.c_str(), fresh.c_str()) != 0) return Failure{failed_at("link", fresh, errno)};
  if (::rename(fresh.c_str(), link_.c_str()) != 0) {
    int error = errno;
    ::unlink(fresh.c_str());
    return Failure{failed_at("link", link_, error)};
  }
  target_ = target;
  return Unit{};
}

void LinkClaim::release() {
  if (!lock_) return;
  // Someone may have put another link in its place by hand: only ours goes.
  if (!target_.empty()) {
    char target[PATH_MAX];
    ssize_t size = ::readlink(link_.c_str(), target, sizeof target);
    if (size >= 0 && std::string_view(target, static_cast<std::size_t>(size)) == target_) ::unlink(link_.c_str());
  }
  // Removed while still locked: whoever opened it meanwhile finds, once it
  // has the lock, that the name no longer leads to it, and starts again.
  ::unlink(lock_path_.c_str());
  lock_.reset();
  target_.clear();
}

std::filesystem::path lock_folder(const std::filesystem::path& dir) {
  std::filesystem::path locks = dir;
  locks += ".locks";
  return locks;
}

Result<LinkClaim, ClaimRefused> claim_link(const std::filesystem::path& dir, const std::string& name) {
  std::filesystem::path link = dir / name;
  std::filesystem::path lock_path = lock_folder(dir) / (name + ".lock");
  for (;;) {
    // Neither truncated nor written before it is known to be a lock file of ours.
    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!lock) {
      if (errno == ELOOP)
        return Failure{ClaimRefused{refused("lock file", lock_path, "it is a symbolic link"), std::nullopt}};
      if (errno == EMFILE || errno == ENFILE) return Failure{ClaimRefused{descriptor_error(errno), std::nullopt}};
      return Failure{ClaimRefused{failed_at("lock file", lock_path, errno), std::nullopt}};
    }
    struct stat opened{};
    if (::fstat(lock.get(), &opened) != 0)
      return Failure{ClaimRefused{failed_at("lock file", lock_path, errno), std::nullopt}};
    if (opened.st_nlink == 0) continue;  // its holder removed it as we opened it
    if (auto refusal = lock_file_refusal(opened))
      return Failure{ClaimRefused{refused("lock file", lock_path, *refusal), std::nullopt}};
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return Failure{ClaimRefused{failed_at("lock file", lock_path, errno), std::nullopt}};
      std::string holder = holder_of(lock.get());
      return Failure{ClaimRefused{{VspError::Kind::Io, link.string() + " is held by " + holder}, holder}};
    }
    struct stat locked{}, named{};
    if (::fstat(lock.get(), &locked) != 0)
      return Failure{ClaimRefused{failed_at("lock file", lock_path, errno), std::nullopt}};
    if (::lstat(lock_path.c_str(), &named) != 0 || !same_file(locked, named)) continue;  // its holder removed it

    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lock.get(), 0) != 0 ||
        ::pwrite(lock.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
      int error = errno;
      ::unlink(lock_path.c_str());
      return Failure{ClaimRefused{failed_at("lock file", lock_path, error), std::nullopt}};
    }
    return LinkClaim(std::move(link), std::move(lock_path), std::move(lock));
  }
}

}  // namespace movri

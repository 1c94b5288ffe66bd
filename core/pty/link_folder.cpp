#include "core/pty/link_folder.h"

#include "base/private_path.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace movri {

namespace {

// An empty value counts as unset: an empty HOME would otherwise give the relative path .movri/vsp,
// which depends on the working directory.
const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Whoever may change this folder may swap a link for one to a terminal of
// their own and talk to the user's serial program: only the user may.
Status<VspError> judge_private_folder(const std::filesystem::path& dir, std::string_view what,
                                      const struct stat& status) {
  auto refused = [&](const std::string& reason) {
    return Failure{VspError{VspError::Kind::Io, std::string(what) + " " + dir.string() + " refused: " + reason}};
  };
  if (auto reason = why_not_private(status, PathKind::folder)) return refused(*reason);
  return Unit{};
}

}  // namespace

std::filesystem::path link_folder() {
  if (const char* home = non_empty_env("HOME")) return std::filesystem::path(home) / ".movri" / "vsp";
  // Not "movri-vsp", the service's socket folder in the runtime folder, which
  // TMPDIR may well be: a remote pair named control.sock would take the place
  // of the service's socket.
  const char* tmp = non_empty_env("TMPDIR");
  return std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "movri-vsp-links";
}

Status<VspError> create_link_folder(const std::filesystem::path& dir) {
  return create_private_folder(dir, "link folder");
}

Status<VspError> create_private_folder(const std::filesystem::path& dir, std::string_view what) {
  // The system's own text says what went wrong but not where (an unwritable
  // home is the usual case): the folder is named.
  auto cannot_make = [&](const VspError& error) {
    return Failure{VspError{VspError::Kind::Io, std::string(what) + " " + dir.string() + " cannot be made: " + error.value}};
  };
  std::error_code error;
  std::filesystem::create_directories(dir.parent_path(), error);
  if (error) return cannot_make(io_error(error));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return cannot_make(io_error(errno));
  struct stat status{};
  if (::lstat(dir.c_str(), &status) != 0) return cannot_make(io_error(errno));
  return judge_private_folder(dir, what, status);
}

Status<VspError> check_private_folder(const std::filesystem::path& dir, std::string_view what) {
  struct stat status{};
  if (::lstat(dir.c_str(), &status) != 0)
    return Failure{VspError{VspError::Kind::Io, std::string(what) + " " + dir.string() + " cannot be read: " +
                                                    io_error(errno).value}};
  return judge_private_folder(dir, what, status);
}

}  // namespace movri

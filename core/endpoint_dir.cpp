/*
 * Picks the directory for endpoint links and creates, replaces and deletes the symbolic links in
 * it. System errors come back as VspError values, except that deleting a link reports nothing.
 */
#include "core/endpoint_dir.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace movri {

namespace {

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::filesystem::path endpoint_dir() {
  if (const char* home = non_empty_env("HOME")) return std::filesystem::path(home) / ".movri" / "vsp";
  const char* tmp = non_empty_env("TMPDIR");
  return std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "movri-vsp";
}

Status<VspError> create_endpoint_dir(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return Failure{io_error(error)};
  return Unit{};
}

Status<VspError> make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  // symlink() fails with EEXIST when the name is taken, so an old link goes first; ENOENT only
  // means there was none.
  if (::unlink(link.c_str()) != 0 && errno != ENOENT) return Failure{io_error(errno)};
  if (::symlink(target.c_str(), link.c_str()) != 0) return Failure{io_error(errno)};
  return Unit{};
}

void remove_link(const std::filesystem::path& link) { ::unlink(link.c_str()); }

}  // namespace movri

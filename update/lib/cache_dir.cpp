/*
 * Works out where a user's downloaded packages are kept and makes that place ready. Finding the
 * path reads only the environment and, failing that, the account database; preparing it creates
 * each level from the top down and vets the two innermost for file type and owner. The first
 * failure ends the walk, leaving folders already made in place.
 */
#include "update/lib/cache_dir.h"

#include "update/lib/system_file.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace movri::update {

namespace {

constexpr const char* application_identifier = "com.movri.vsp";

std::optional<std::filesystem::path> from_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> account_home() {
  // sysconf answers -1 when it has no limit to suggest; 16384 bytes are used then.
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A missing account is not an error code: the call returns 0 and leaves found null, so both are
  // tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  if (found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> user_cache_folder() {
  // The desktop's rule: a relative XDG_CACHE_HOME is not to be used.
  auto xdg = from_environment("XDG_CACHE_HOME");
  if (xdg && xdg->is_absolute()) return xdg;
  auto home = from_environment("HOME");
  if (!home) home = account_home();
  if (!home) return std::nullopt;
  return *home / ".cache";
}

Status<> make_folder(const std::filesystem::path& folder) {
  // An existing entry of whatever type passes, so a second run succeeds.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail("创建目录失败: " + system_error_text(errno));
  return Unit{};
}

Status<> check_own_folder(const std::filesystem::path& folder) {
  // lstat describes a link itself; stat would report its target, and the link test below could
  // never match.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return fail("创建目录失败: " + system_error_text(errno));
  if (S_ISLNK(info.st_mode)) return fail("创建目录失败: " + folder.string() + " is a symbolic link");
  if (!S_ISDIR(info.st_mode)) return fail("创建目录失败: " + system_error_text(ENOTDIR));
  if (info.st_uid != ::geteuid()) return fail("创建目录失败: " + folder.string() + " belongs to another user");
  return Unit{};
}

}  // namespace

Result<std::filesystem::path> download_folder() {
  auto cache = user_cache_folder();
  if (!cache) return fail("unknown path");
  return *cache / application_identifier / "movri-updates";
}

Result<std::filesystem::path> prepare_download_folder() {
  auto folder = download_folder();
  if (!folder) return fail("缓存目录不可用: " + folder.error());
  auto application = folder->parent_path();
  std::filesystem::path above;
  // mkdir creates one level at a time: for /home/u/.cache this tries /, /home, /home/u and
  // /home/u/.cache in turn.
  for (const auto& part : application.parent_path()) {
    above /= part;
    auto made = make_folder(above);
    if (!made) return fail(made.error());
  }
  // Order matters: the outer folder is checked before the inner one is made in it.
  for (const auto& own : {application, *folder}) {
    auto made = make_folder(own);
    if (!made) return fail(made.error());
    auto checked = check_own_folder(own);
    if (!checked) return fail(checked.error());
  }
  return folder;
}

}  // namespace movri::update

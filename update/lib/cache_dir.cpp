#include "update/lib/cache_dir.h"

#include <cstdlib>
#include <optional>
#include <pwd.h>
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
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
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

}  // namespace

Result<std::filesystem::path> download_folder() {
  auto cache = user_cache_folder();
  if (!cache) return fail("unknown path");
  return *cache / application_identifier / "movri-updates";
}

}  // namespace movri::update

#include "core/monitor/capture_folder.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace movri {

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The value of XDG_DOWNLOAD_DIR in a user-dirs.dirs file, which holds lines
// of the form XDG_DOWNLOAD_DIR="$HOME/Downloads" or ="/absolute/path".
std::optional<std::filesystem::path> configured_download_dir(const std::filesystem::path& file,
                                                             const std::filesystem::path& home) {
  std::ifstream input(file);
  std::optional<std::filesystem::path> found;
  for (std::string line; std::getline(input, line);) {
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
    if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.starts_with("$HOME/"))
      found = home / value.substr(6);
    else if (value.starts_with('/'))
      found = value;
  }
  return found;
}

}  // namespace

Result<std::filesystem::path> capture_folder() {
  auto home = environment("HOME");
  if (!home) return fail("cannot find the Downloads folder: HOME is not set");
  std::filesystem::path config = std::filesystem::path(*home) / ".config";
  if (auto xdg_config = environment("XDG_CONFIG_HOME"); xdg_config && xdg_config->starts_with('/'))
    config = *xdg_config;
  auto downloads = configured_download_dir(config / "user-dirs.dirs", *home);
  return downloads.value_or(std::filesystem::path(*home) / "Downloads") / "Movri VSP captures";
}

}  // namespace movri

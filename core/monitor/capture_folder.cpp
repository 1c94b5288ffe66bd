/*
 * Works out where captures are saved and opens that folder. capture_folder only computes a path,
 * from HOME and the user's XDG settings, and creates nothing. open_capture_folder makes the folder
 * and its parents, then demands that the folder and its direct parent belong to the effective user
 * and that group and others cannot write to the folder. It returns the very descriptor the folder
 * checks were made on, so files created through it land in the folder that was checked.
 */
#include "core/monitor/capture_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace movri {

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so no path is built from it.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// What a small settings file holds; nothing when it is missing, unreadable
// or not a regular file. Opened without waiting, so a FIFO put there cannot
// hold the caller.
std::string settings_text(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status{};
  if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  constexpr std::size_t most = 1 << 16;  // the file holds a dozen lines
  std::string text(most, '\0');
  std::size_t length = 0;
  // read() may return less than asked, so it repeats until end of file, an error or 65536 bytes;
  // an error keeps what was read so far.
  while (length < most) {
    ssize_t got = ::read(fd.get(), text.data() + length, most - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  text.resize(length);
  return text;
}

// The value of XDG_DOWNLOAD_DIR in a user-dirs.dirs file, which holds lines
// of the form XDG_DOWNLOAD_DIR="$HOME/Downloads" or ="/absolute/path".
std::optional<std::filesystem::path> configured_download_dir(const std::filesystem::path& file,
                                                             const std::filesystem::path& home) {
  std::istringstream input(settings_text(file));
  std::optional<std::filesystem::path> found;
  for (std::string line; std::getline(input, line);) {
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
    // The key includes the opening quote, so a line of the key alone also ends in a quote; the
    // size check drops it, as the length computed next would wrap around below zero.
    if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
    // For a quoted $HOME/Downloads, cutting the 6 characters of $HOME/ leaves Downloads to join to
    // home. Other forms, such as a relative path, are ignored; the last usable line wins.
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.starts_with("$HOME/"))
      found = home / value.substr(6);
    else if (value.starts_with('/'))
      found = value;
  }
  return found;
}

std::string another_user(const struct stat& status) {
  return "another user (uid " + std::to_string(status.st_uid) + ")";
}

bool is_link(const std::filesystem::path& path) {
  struct stat status{};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

Result<UniqueFd> open_capture_folder(const std::filesystem::path& folder) {
  auto refused = [&](const std::filesystem::path& path, const std::string& reason) {
    return fail("cannot save in " + path.string() + ": " + reason);
  };
  std::filesystem::path parent = folder.parent_path();
  std::error_code made;
  std::filesystem::create_directories(parent, made);
  if (made) return fail("cannot make the folder " + folder.string() + ": " + made.message());
  struct stat status{};
  // stat() follows links, so the owner checked is that of the folder a link leads to; is_link only
  // chooses the wording.
  if (::stat(parent.c_str(), &status) != 0) return refused(parent, std::generic_category().message(errno));
  if (status.st_uid != ::geteuid())
    return refused(parent, (is_link(parent) ? "it is a link to a folder of " : "it belongs to ") + another_user(status));

  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot make the folder " + folder.string() + ": " + std::generic_category().message(errno));
  // The checks are on the folder opened, wherever a link led, so it cannot
  // be swapped between the check and the writes.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail("cannot make the folder " + folder.string() + ": " + std::generic_category().message(errno));
  if (::fstat(fd.get(), &status) != 0) return refused(folder, std::generic_category().message(errno));
  if (status.st_uid != ::geteuid())
    return refused(folder, (is_link(folder) ? "it is a link to a folder of " : "it belongs to ") + another_user(status));
  // Mode 0755 passes, while 0775 is refused for its group write bit.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return refused(folder, std::string("other users may write to it (mode ") + mode + ")");
  }
  return fd;
}

Result<std::filesystem::path> capture_folder() {
  auto home = environment("HOME");
  if (!home) return fail("cannot find the Downloads folder: HOME is not set");
  std::filesystem::path config = std::filesystem::path(*home) / ".config";
  // A relative XDG_CONFIG_HOME is ignored and .config under HOME stays.
  if (auto xdg_config = environment("XDG_CONFIG_HOME"); xdg_config && xdg_config->starts_with('/'))
    config = *xdg_config;
  auto downloads = configured_download_dir(config / "user-dirs.dirs", *home);
  return downloads.value_or(std::filesystem::path(*home) / "Downloads") / "Movri VSP captures";
}

}  // namespace movri

#include "app/vsp/saved_pairs_file.h"

#include "base/atomic_file.h"
#include "base/json_text.h"
#include "base/private_path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace movri {

namespace {

// An empty variable counts as unset, so an empty XDG_CONFIG_HOME falls through to HOME.
const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string folder_refused(const std::filesystem::path& folder, const std::string& reason) {
  return "the saved pairs' folder " + folder.string() + " is refused: " + reason +
         "; nothing in it is read or written until it is mended";
}

struct OpenFailure {
  bool refused = false;  // the path is not a regular file of the user's alone
  std::string reason;
};

// Opens a regular file only the user may change. Nothing else is opened at all,
// nor a link followed: a FIFO would hold the reader, a device feed it forever.
// An empty descriptor when there is no such file and flags make none.
Result<UniqueFd, OpenFailure> open_private_file(const std::filesystem::path& path, int flags) {
  struct stat seen{};
  if (::lstat(path.c_str(), &seen) == 0) {
    if (auto reason = why_not_private(seen, PathKind::regular_file)) return Failure{OpenFailure{true, *reason}};
  } else if (errno != ENOENT) {
    return Failure{OpenFailure{false, std::strerror(errno)}};
  } else if ((flags & O_CREAT) == 0) {
    return UniqueFd{};
  }
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fd && errno == ENOENT && (flags & O_CREAT) == 0) return UniqueFd{};
  if (!fd && errno == ELOOP) return Failure{OpenFailure{true, "it is a symbolic link"}};
  if (!fd) return Failure{OpenFailure{false, std::strerror(errno)}};
  // What was opened is checked too: the path may have changed since lstat.
  if (::fstat(fd.get(), &seen) != 0) return Failure{OpenFailure{false, std::strerror(errno)}};
  if (auto reason = why_not_private(seen, PathKind::regular_file)) return Failure{OpenFailure{true, *reason}};
  return fd;
}

// At most max_saved_pairs_file_size + 1 bytes: enough to tell that a file is too large.
Result<std::string> read_bounded(int fd) {
  std::string text;
  char chunk[16384];
  while (text.size() <= max_saved_pairs_file_size) {
    std::size_t wanted = std::min(sizeof chunk, max_saved_pairs_file_size + 1 - text.size());
    ssize_t got = ::read(fd, chunk, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(std::strerror(errno));
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

struct ParsedFile {
  std::vector<SavedPair> pairs;
  std::vector<BadSavedEntry> bad_entries;
};

// The whole file; failure says why none of it can be read. One entry that
// cannot be used costs only itself.
Result<ParsedFile> parse_file(const std::string& text) {
  if (text.size() > max_saved_pairs_file_size) return fail("it is larger than 1 MiB");
  auto read = read_json(text);
  if (!read) return fail(read.error() == json_too_deep_text() ? read.error() : "it is not valid JSON");
  Json parsed = std::move(*read);
  if (!parsed.is_object() || !parsed.contains("pairs") || !parsed["pairs"].is_array())
    return fail("it holds no list of pairs");
  ParsedFile file;
  for (auto& entry : parsed["pairs"]) {
    auto pair = saved_pair_from_json(entry);
    if (pair) {
      file.pairs.push_back(std::move(*pair));
      continue;
    }
    std::size_t index = file.pairs.size() + file.bad_entries.size();
    file.bad_entries.push_back({std::move(entry), pair.error(), file.pairs.size(), index});
  }
  return file;
}

std::string timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Renames the file to a free name beside it, never over another file.
Result<std::filesystem::path> move_aside(const std::filesystem::path& file) {
  std::string base = file.string() + ".unreadable-" + timestamp();
  // The first try has no number and the second ends in -2, so two files moved aside within one
  // second get different names.
  for (int number = 1; number < 1000; ++number) {
    std::filesystem::path aside = number == 1 ? base : base + "-" + std::to_string(number);
    // RENAME_NOREPLACE makes the check for a free name and the rename one step; EEXIST means the
    // name is taken and the next is tried.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno != EEXIST) return fail(std::strerror(errno));
  }
  return fail("every name to move it to is taken");
}

// The folder, made (mode 0700, with its parents) when missing, and only the user's.
Status<> make_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot make " + folder.string() + ": " + std::strerror(errno));
  struct stat seen{};
  if (::lstat(folder.c_str(), &seen) != 0) return fail("cannot make " + folder.string() + ": " + std::strerror(errno));
  if (auto reason = why_not_private(seen, PathKind::folder)) return fail(folder_refused(folder, *reason));
  return Unit{};
}

std::optional<std::string> text_member(const Json& entry, const char* key) {
  if (!entry.is_object()) return std::nullopt;
  auto found = entry.find(key);
  return found != entry.end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
}

}  // namespace

std::optional<std::string> BadSavedEntry::id() const { return text_member(entry, "id"); }
std::optional<std::string> BadSavedEntry::name() const { return text_member(entry, "name"); }

void place_bad_entries(std::vector<BadSavedEntry>& bad_entries, std::size_t pair_count) {
  for (std::size_t rank = 0; rank < bad_entries.size(); ++rank)
    bad_entries[rank].index = std::min(bad_entries[rank].good_before, pair_count) + rank;
}

// With HOME=/home/user and no XDG_CONFIG_HOME this gives
// /home/user/.config/movri-vsp/saved-pairs.json.
Result<std::filesystem::path> saved_pairs_path() {
  std::filesystem::path config;
  if (const char* xdg = non_empty_env("XDG_CONFIG_HOME"))
    config = xdg;
  else if (const char* home = non_empty_env("HOME"))
    config = std::filesystem::path(home) / ".config";
  else
    return fail("neither XDG_CONFIG_HOME nor HOME is set: there is no folder to keep saved pairs in");
  return config / "movri-vsp" / "saved-pairs.json";
}

LoadedPairs load_saved_pairs(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  auto cannot_open = [](const std::filesystem::path& path, const std::string& what, const std::string& reason) {
    return LoadedPairs{{}, {}, "the saved pairs' " + what + " " + path.string() + " cannot be opened: " + reason, true};
  };
  struct stat seen{};
  if (::lstat(folder.c_str(), &seen) != 0) {
    if (errno == ENOENT) return {};
    return cannot_open(folder, "folder", std::strerror(errno));
  }
  if (auto reason = why_not_private(seen, PathKind::folder)) return {{}, {}, folder_refused(folder, *reason), true};

  auto opened = open_private_file(file, O_RDONLY);
  if (!opened && opened.error().refused)
    return {{}, {}, "the saved pairs' file " + file.string() + " is refused: " + opened.error().reason +
                        "; it is left as it is and nothing is saved until it is mended", true};
  if (!opened) return cannot_open(file, "file", opened.error().reason);
  if (!*opened) return {};
  auto text = read_bounded(opened->get());
  if (!text) return cannot_open(file, "file", text.error());
  auto parsed = parse_file(*text);
  if (parsed) return {std::move(parsed->pairs), std::move(parsed->bad_entries), std::nullopt};

  std::string problem = "the saved pairs' file " + file.string() + " cannot be read (" + parsed.error() + ")";
  auto aside = move_aside(file);
  if (!aside) return {{}, {}, problem + " nor moved aside (" + aside.error() + "); it is left as it is", true};
  return {{}, {}, problem + "; it was moved to " + aside->string() + " and no pair is saved now"};
}

Status<> store_saved_pairs(const std::filesystem::path& file, const std::vector<SavedPair>& pairs,
                           const std::vector<BadSavedEntry>& bad_entries) {
  if (auto folder = make_private_folder(file.parent_path()); !folder) return folder;
  Json list = Json::array();
  auto pair = pairs.begin();
  for (const auto& bad : bad_entries) {
    while (list.size() < bad.index && pair != pairs.end()) list.push_back(to_json(*pair++));
    list.push_back(bad.entry);
  }
  for (; pair != pairs.end(); ++pair) list.push_back(to_json(*pair));
  Json whole = Json::object();
  whole["pairs"] = std::move(list);
  std::string text = whole.dump(2) + "\n";
  // Written larger, it could not be read back.
  if (text.size() > max_saved_pairs_file_size) return fail("the saved pairs would take more than 1 MiB");
  return write_file_atomically(file, text, 0600);
}

Result<UniqueFd> lock_saved_pairs(const std::filesystem::path& file) {
  if (auto folder = make_private_folder(file.parent_path()); !folder) return fail(folder.error());
  const std::filesystem::path lock_path = file.string() + ".lock";
  auto lock = open_private_file(lock_path, O_RDWR | O_CREAT);
  if (!lock && lock.error().refused)
    return fail("the saved pairs' lock " + lock_path.string() + " is refused: " + lock.error().reason);
  if (!lock) return fail("cannot open " + lock_path.string() + ": " + lock.error().reason);
  while (::flock(lock->get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail("cannot lock " + lock_path.string() + ": " + std::strerror(errno));
  }
  return std::move(*lock);
}

}  // namespace movri

#include "app/vsp/saved_pairs_file.h"

#include "base/atomic_file.h"
#include "base/json_text.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>

namespace movri {

namespace {

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The whole file; failure says why it cannot be read.
Result<std::vector<SavedPair>> parse_file(const std::string& text) {
  auto read = read_json(text);
  if (!read) return fail(read.error() == json_too_deep_text() ? read.error() : "it is not valid JSON");
  Json parsed = std::move(*read);
  if (!parsed.is_object() || !parsed.contains("pairs") || !parsed["pairs"].is_array())
    return fail("it holds no list of pairs");
  std::vector<SavedPair> pairs;
  for (const auto& entry : parsed["pairs"]) {
    auto pair = saved_pair_from_json(entry);
    if (!pair) return fail(pair.error());
    pairs.push_back(std::move(*pair));
  }
  return pairs;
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
  for (int number = 1; number < 1000; ++number) {
    std::filesystem::path aside = number == 1 ? base : base + "-" + std::to_string(number);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno != EEXIST) return fail(std::strerror(errno));
  }
  return fail("every name to move it to is taken");
}

Status<> make_folder(const std::filesystem::path& file) {
  std::error_code error;
  if (std::filesystem::is_directory(file.parent_path(), error)) return Unit{};
  std::filesystem::create_directories(file.parent_path().parent_path(), error);
  if (::mkdir(file.parent_path().c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot make " + file.parent_path().string() + ": " + std::strerror(errno));
  return Unit{};
}

}  // namespace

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
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return {};
    return {{}, "the saved pairs' file " + file.string() + " cannot be opened: " + std::strerror(errno), true};
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto pairs = parse_file(text.str());
  if (pairs) return {std::move(*pairs), std::nullopt};

  std::string problem = "the saved pairs' file " + file.string() + " cannot be read (" + pairs.error() + ")";
  auto aside = move_aside(file);
  if (!aside) return {{}, problem + " nor moved aside (" + aside.error() + "); it is left as it is", true};
  return {{}, problem + "; it was moved to " + aside->string() + " and no pair is saved now"};
}

Status<> store_saved_pairs(const std::filesystem::path& file, const std::vector<SavedPair>& pairs) {
  if (auto folder = make_folder(file); !folder) return folder;
  Json list = Json::array();
  for (const auto& pair : pairs) list.push_back(to_json(pair));
  Json whole = Json::object();
  whole["pairs"] = std::move(list);
  return write_file_atomically(file, whole.dump(2) + "\n", 0600);
}

Result<UniqueFd> lock_saved_pairs(const std::filesystem::path& file) {
  if (auto folder = make_folder(file); !folder) return fail(folder.error());
  std::string lock_path = file.string() + ".lock";
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock) return fail("cannot open " + lock_path + ": " + std::strerror(errno));
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail("cannot lock " + lock_path + ": " + std::strerror(errno));
  }
  return lock;
}

void remove_leftover_temporaries(const std::filesystem::path& file) {
  const std::string prefix = file.filename().string() + ".";
  constexpr std::size_t random_part = 6;  // mkostemp's XXXXXX
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
    std::string name = entry.path().filename().string();
    if (name.size() != prefix.size() + random_part || !name.starts_with(prefix)) continue;
    std::filesystem::remove(entry.path(), error);
  }
}

}  // namespace movri

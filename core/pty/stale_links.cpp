#include "core/pty/stale_links.h"

#include "core/pty/link_claim.h"
#include "core/pty/link_folder.h"

#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace movri {

namespace {

bool is_symbolic_link(const std::filesystem::path& path) {
  struct stat status{};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::vector<std::string> symbolic_links_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error))
    if (entry->is_symlink(error)) names.push_back(entry->path().filename());
  return names;
}

}  // namespace

void remove_stale_links(const std::filesystem::path& dir) {
  if (!check_private_folder(dir, "link folder") || !check_private_folder(lock_folder(dir), "link folder")) return;
  for (const auto& name : symbolic_links_in(dir)) {
    // Holding its lock, the name is ours as it is for a new pair: nobody
    // else makes or removes the link meanwhile, and a program that takes it
    // next finds it free. Held elsewhere, the claim is refused.
    auto claim = claim_link(dir, name);
    if (!claim) continue;
    std::filesystem::path link = dir / name;
    if (is_symbolic_link(link)) ::unlink(link.c_str());
    // The claim's end removes the lock file and lets go.
  }
}

void StaleLinkSweep::once(const std::filesystem::path& dir) {
  {
    std::lock_guard lock(mutex_);
    if (swept_.contains(dir)) return;
  }
  struct stat status{};
  bool exists = ::lstat(dir.c_str(), &status) == 0;
  remove_stale_links(dir);
  if (!exists) return;
  std::lock_guard lock(mutex_);
  swept_.insert(dir);
}

}  // namespace movri

#pragma once
// Links left by a program that ended without removing them (killed, crashed):
// their terminals may belong to anyone by now, so what a serial program
// writes to one may reach another program's pair. A link whose lock file no
// live process holds is such a link (see link_claim.h).

#include <filesystem>
#include <mutex>
#include <set>

namespace movri {

// Removes every symbolic link of the link folder dir whose lock nobody holds,
// and its lock file. Touches nothing else: not a link a live program holds,
// not anything that is not a symbolic link, nothing at all in a folder that
// fails the link folder's rules. Best effort: what cannot be claimed stays.
void remove_stale_links(const std::filesystem::path& dir);

// Each link folder swept once by its user, before the user's first pair there.
class StaleLinkSweep {
 public:
  // Sweeps dir unless this object has done so already. A folder that does
  // not exist yet is swept again next time: its first pair makes it.
  void once(const std::filesystem::path& dir);

 private:
  std::mutex mutex_;
  std::set<std::filesystem::path> swept_;
};

}  // namespace movri

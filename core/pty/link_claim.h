#pragma once
// One process's hold on one link of the link folder, which every program of
// the user shares. For the link NAME there is a lock file NAME.lock in the
// lock folder beside the link folder, which the holder keeps locked with
// flock(2) and in which it writes its process id. The kernel lets go of the
// lock however the process ends, so a link whose lock nobody holds is stale
// (its terminal may belong to anyone by now) and may be replaced, and a link
// whose lock is held is never touched. (The locks have a folder of their
// own so that no link name can ever be a lock file's name.)

#include "base/result.h"
#include "base/unique_fd.h"
#include "core/vsp_error.h"

#include <filesystem>
#include <optional>
#include <string>

namespace movri {

class LinkClaim {
 public:
  LinkClaim(std::filesystem::path link, std::filesystem::path lock_path, UniqueFd lock);
  LinkClaim(LinkClaim&& other) noexcept;
  LinkClaim& operator=(LinkClaim&& other) = delete;
  ~LinkClaim() { release(); }

  const std::filesystem::path& link() const { return link_; }

  // Points the link at target, replacing a symbolic link left there (a stale
  // one: the claim holds its lock). Anything else at the name (a file, a
  // folder) is refused, naming the path, and stays as it is.
  Status<VspError> make_link(const std::string& target);
  // Points the link this claim made at target instead, in one step (a
  // program opening it meanwhile finds the old terminal or the new, never
  // no link). A link put in its place by someone else stays theirs: refused.
  Status<VspError> repoint(const std::string& target);
  // Removes the link if it still leads to the target this claim made it
  // point at, then the lock file, and lets go of the lock. Idempotent.
  void release();

 private:
  std::filesystem::path link_;
  std::filesystem::path lock_path_;
  UniqueFd lock_;
  std::string target_;  // empty until make_link succeeded
};

struct ClaimRefused {
  VspError error;
  // Set when another live process holds the link: who it is, e.g.
  // "pid 4242 movri-vsp-headless" ("进程号未知" when it cannot be told).
  std::optional<std::string> holder;
};

// The lock folder of the link folder dir: dir with ".locks" appended
// (~/.movri/vsp.locks).
std::filesystem::path lock_folder(const std::filesystem::path& dir);

// Takes the lock of the link at dir/name, without waiting. Both folders must
// exist. The lock file is opened without following a link and, before it is
// locked or written, must be a regular file of the user's with no other name
// (a hard link would have the process id written into a file elsewhere);
// otherwise the claim is refused, naming the lock file.
Result<LinkClaim, ClaimRefused> claim_link(const std::filesystem::path& dir, const std::string& name);

}  // namespace movri

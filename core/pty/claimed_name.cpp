/*
 * Picks a pair name and claims its links against other processes. Each round takes a name from
 * choose_pair_name(), makes the folders if needed and tries to claim every link; a generated name
 * held by another process is remembered and a further one tried, while other failures end the
 * loop.
 */
#include "core/pty/claimed_name.h"

#include "core/pty/link_folder.h"

#include <set>

namespace movri {

namespace {

// Every link of the list, or none.
Result<std::vector<LinkClaim>, ClaimRefused> claim_all(const std::filesystem::path& dir,
                                                       const std::vector<std::string>& names) {
  std::vector<LinkClaim> claims;
  for (const auto& name : names) {
    auto claim = claim_link(dir, name);
    if (!claim) return Failure{std::move(claim).error()};
    claims.push_back(std::move(*claim));
  }
  return claims;
}

}  // namespace

Result<ClaimedName, VspError> claim_pair_name(const std::filesystem::path& dir,
                                              const std::optional<std::string>& wanted, const NameInUse& in_use,
                                              const LinkNames& link_names) {
  std::set<std::string, std::less<>> held_elsewhere;
  for (;;) {
    // Names held by other processes count as in use here, or the loop would be given the same
    // generated name again.
    auto name = choose_pair_name(
        wanted, [&](std::string_view candidate) { return held_elsewhere.contains(candidate) || in_use(candidate); });
    if (!name) return Failure{name.error()};
    if (auto made = create_link_folder(dir); !made) return Failure{made.error()};
    if (auto made = create_link_folder(lock_folder(dir)); !made) return Failure{made.error()};
    auto claims = claim_all(dir, link_names(*name));
    if (claims) return ClaimedName{std::move(*name), std::move(*claims)};
    ClaimRefused& refused = claims.error();
    // Without a holder the failure is not about this name being taken, and trying further names
    // could go on without end.
    if (!refused.holder) return Failure{std::move(refused.error)};
    if (wanted) return Failure{parse_error("端口对名称已被另一个进程使用: " + *name + " (" + *refused.holder + ")")};
    held_elsewhere.insert(std::move(*name));
  }
}

}  // namespace movri

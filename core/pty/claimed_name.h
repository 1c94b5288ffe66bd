#pragma once
// The name of a new pair together with the claims on its links, so that no
// other process of the user can take the same links while the pair lives.

#include "base/result.h"
#include "core/pair_name.h"
#include "core/pty/link_claim.h"
#include "core/vsp_error.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace movri {

struct ClaimedName {
  std::string name;
  std::vector<LinkClaim> links;  // in the order LinkNames gave them
};

// The file names of a pair's links in the link folder.
using LinkNames = std::function<std::vector<std::string>(const std::string& pair_name)>;

// Makes the link folder dir and its lock folder if needed, then claims the links of the wanted
// name (checked as choose_pair_name does; refused, naming the process, when
// another live process holds one of them), or of the first vsp<N> that is
// neither in use here nor held by another process.
Result<ClaimedName, VspError> claim_pair_name(const std::filesystem::path& dir,
                                              const std::optional<std::string>& wanted, const NameInUse& in_use,
                                              const LinkNames& link_names);

}  // namespace movri

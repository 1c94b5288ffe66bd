#pragma once
// A running pair as a saved pair: what it needs to come back as it is now,
// its taps too.

#include "app/vsp/saved_pair.h"
#include "app/vsp/saved_pairs.h"

#include <optional>
#include <string_view>

namespace movri {

class PairManager;

// nullopt when no live pair has that id.
std::optional<SavedPair> snapshot_pair(const PairManager& manager, std::string_view id);

// When the pair is saved, writes it again as it is now (after its pacing,
// its monitor or its taps changed), so that it comes back that way. A failure to write is
// not the caller's: the listing still shows what is saved.
void keep_saved_pair_current(const PairManager& manager, SavedPairs& saved, std::string_view id);

}  // namespace movri

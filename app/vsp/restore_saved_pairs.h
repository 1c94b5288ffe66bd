#pragma once
// The service's start: every saved pair made again under its name, so that
// its links come back where its programs look for them.

#include "app/vsp/saved_pairs.h"

#include <functional>
#include <memory>
#include <string>

namespace movri {

class PairManager;

// Every pair is made before this returns; a remote one connects in the
// background. A pair that cannot be made stays saved, its reason kept as its
// failure and logged.
void restore_saved_pairs(const std::shared_ptr<PairManager>& manager, const std::shared_ptr<SavedPairs>& saved,
                         const std::function<void(const std::string&)>& log);

}  // namespace movri

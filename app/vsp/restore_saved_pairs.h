#pragma once
// The service's start: every saved pair made again under its name, so that
// its links come back where its programs look for them.

#include "app/commands/runtime.h"
#include "app/vsp/saved_pairs.h"

#include <functional>
#include <memory>
#include <string>

namespace movri {

class PairManager;

// PTY pairs are made before this returns; remote pairs on the pool for
// blocking work, since their first connection may take seconds. A pair that
// cannot be made stays saved, its reason kept as its failure and logged.
void restore_saved_pairs(const std::shared_ptr<PairManager>& manager, const std::shared_ptr<SavedPairs>& saved,
                         Runtime& runtime, const std::function<void(const std::string&)>& log);

}  // namespace movri

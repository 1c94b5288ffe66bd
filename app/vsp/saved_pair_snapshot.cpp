#include "app/vsp/saved_pair_snapshot.h"

#include "core/manager.h"

#include <algorithm>

namespace movri {

std::optional<SavedPair> snapshot_pair(const PairManager& manager, std::string_view id) {
  for (const auto& pair : manager.snapshot())
    if (pair.record.id == id) return SavedPair::of(pair.record.id, pair.definition);
  return std::nullopt;
}

void keep_saved_pair_current(const PairManager& manager, SavedPairs& saved, std::string_view id) {
  auto pairs = saved.pairs();
  // A pair the user never saved must not be added by a mere change of its settings.
  if (std::none_of(pairs.begin(), pairs.end(), [&](const SavedPair& pair) { return pair.id == id; })) return;
  if (auto pair = snapshot_pair(manager, id)) saved.save(*pair);
}

}  // namespace movri

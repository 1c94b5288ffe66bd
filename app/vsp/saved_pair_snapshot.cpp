#include "app/vsp/saved_pair_snapshot.h"

#include "core/manager.h"

#include <algorithm>

namespace movri {

std::optional<SavedPair> snapshot_pair(const PairManager& manager, std::string_view id) {
  std::optional<SavedPair> saved;
  for (const auto& pair : manager.snapshot())
    if (pair.record.id == id) saved = SavedPair::of(pair.record.id, pair.definition);
  if (!saved) return std::nullopt;
  for (const auto& tap : manager.taps())
    if (tap.pair == id) saved->taps.push_back(SavedTap{tap.id, tap.side == "b" ? LineSide::b : LineSide::a, tap.read_only});
  return saved;
}

void keep_saved_pair_current(const PairManager& manager, SavedPairs& saved, std::string_view id) {
  auto pairs = saved.pairs();
  if (std::none_of(pairs.begin(), pairs.end(), [&](const SavedPair& pair) { return pair.id == id; })) return;
  if (auto pair = snapshot_pair(manager, id)) saved.save(*pair);
}

}  // namespace movri

/*
 * Builds a SavedPair from the manager's live records, looking among the PTY pairs first and then
 * the remote ones. The monitor commands call in here after a change, so that the file follows the
 * running pair.
 */
#include "app/vsp/saved_pair_snapshot.h"

#include "core/manager.h"

#include <algorithm>

namespace movri {

std::optional<SavedPair> snapshot_pair(const PairManager& manager, std::string_view id) {
  for (const auto& record : manager.pty_records()) {
    if (record.id != id) continue;
    // The name is the id without its prefix, which is what saved_pair_from_json checks when the
    // entry is read back.
    SavedPair pair{record.id, ProviderKind::pty, record.id.substr(pty_id_prefix.size()), std::nullopt, false,
                   std::nullopt};
    for (const auto& state : manager.serial_states())
      if (state.id == id) pair.pacing = state.pacing;
    for (const auto& monitor : manager.monitor_status())
      if (monitor.id == id && monitor.recording) pair.monitor_capacity = monitor.state.capacity;
    return pair;
  }
  for (const auto& record : manager.remote_records()) {
    if (record.id != id) continue;
    // A remote pair's port_b holds its server address.
    return SavedPair{record.id, ProviderKind::rfc2217, record.id.substr(remote_id_prefix.size()), record.port_b,
                     false, std::nullopt};
  }
  return std::nullopt;
}

void keep_saved_pair_current(const PairManager& manager, SavedPairs& saved, std::string_view id) {
  auto pairs = saved.pairs();
  // A pair the user never saved must not be added by a mere change of its settings.
  if (std::none_of(pairs.begin(), pairs.end(), [&](const SavedPair& pair) { return pair.id == id; })) return;
  if (auto pair = snapshot_pair(manager, id)) saved.save(*pair);
}

}  // namespace movri

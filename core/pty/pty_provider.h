#pragma once
// The PTY provider's table of live pairs, keyed by pair name, behind one plain
// lock. A creation holds the lock from name choice to insertion, so
// concurrent creations cannot pick the same name; removal closes the pair
// after letting go of the lock.

#include "base/result.h"
#include "core/bridge/bridge_pool.h"
#include "core/pair_name.h"
#include "core/pty/pty_pair.h"
#include "core/pty/serial_state.h"
#include "core/records.h"
#include "core/vsp_error.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace movri {

class PtyProvider {
 public:
  // bridges must outlive the provider.
  // lines_changed: told of each change of a pair's modem lines.
  PtyProvider(BridgePool& bridges, std::shared_ptr<ChangeListener> lines_changed)
      : bridges_(bridges), lines_changed_(std::move(lines_changed)) {}
  ~PtyProvider() { close_all(); }

  PtyProvider(const PtyProvider&) = delete;
  PtyProvider& operator=(const PtyProvider&) = delete;

  // taken_elsewhere: names another provider's links would clash with.
  Result<PairRecord, VspError> create_pair(const std::optional<std::string>& name, const NameInUse& taken_elsewhere);
  // False when no pair has that name.
  bool remove_pair(std::string_view name);
  // One record per pair, counters as they are now, in the table's order.
  std::vector<PairRecord> records() const;
  // The traffic monitor of the pair of that name; nullptr when there is none.
  std::shared_ptr<TrafficMonitor> monitor(std::string_view name) const;
  // Every pair's id and monitor, in the table's order.
  std::vector<std::pair<std::string, std::shared_ptr<TrafficMonitor>>> monitors() const;
  // One state per pair, in the same order as records().
  std::vector<SerialState> serial_states() const;
  // The pair's state after the switch; nothing when no pair has that name.
  std::optional<SerialState> set_pacing(std::string_view name, bool on);
  // Hands the bytes to the pair's bridge; false when no pair has that name.
  SendOutcome send(std::string_view name, TrafficDirection dir, std::string bytes);
  // Each pair's line access (see core/lines/line_access.h), valid while its pair lives.
  std::vector<PairLineAccess> line_access();
  // Each pair's id and modem lines as they are now, in the order of records().
  std::vector<std::pair<std::string, ModemLines>> lines() const;
  // Calls use with the pair's line access while the pair cannot go; false when there is no such pair.
  bool with_lines(std::string_view name, const std::function<void(PairLineAccess&)>& use);
  // The names of the pairs' links in the link folder (NAME-a and NAME-b).
  std::set<std::string> link_names() const;
  // Closes every pair while holding the lock.
  void close_all();

 private:
  BridgePool& bridges_;
  std::shared_ptr<ChangeListener> lines_changed_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<PtyPair>> pairs_;
};

}  // namespace movri

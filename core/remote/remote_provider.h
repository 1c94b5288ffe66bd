#pragma once
// The remote provider's table of live pairs, keyed by pair name, behind one
// plain lock. A creation reserves its name under the lock, then connects
// without it (which may take seconds), then inserts the pair: listings and
// removals never wait for a connection.

#include "base/result.h"
#include "core/bridge/bridge_pool.h"
#include "core/change_listener.h"
#include "core/pair_name.h"
#include "core/records.h"
#include "core/remote/remote_pair.h"
#include "core/remote/remote_state.h"
#include "core/remote/remote_times.h"
#include "core/vsp_error.h"

#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace movri {

class RemoteProvider {
 public:
  // bridges must outlive the provider; times are its connections' waits;
  // lines_changed is told of each change of a pair's modem lines.
  RemoteProvider(BridgePool& bridges, std::shared_ptr<ChangeListener> listener, const RemoteTimes& times = {},
                 std::shared_ptr<ChangeListener> lines_changed = nullptr);
  ~RemoteProvider() { close_all(); }

  RemoteProvider(const RemoteProvider&) = delete;
  RemoteProvider& operator=(const RemoteProvider&) = delete;

  // name: the wanted one; none or empty for the first free vsp<N>.
  // taken_elsewhere: names whose link another provider already has.
  // wait_for_connection: false makes the pair at once, connecting in the background.
  Result<PairRecord, VspError> create_pair(const std::optional<std::string>& name, const std::string& address,
                                           const NameInUse& taken_elsewhere, bool wait_for_connection = true);
  // False when no pair has that name.
  bool remove_pair(std::string_view name);
  // One record per pair, counters as they are now, in name order.
  std::vector<PairRecord> records() const;
  std::vector<RemoteState> states() const;
  // Each pair's line settings (see RemotePair::serial_state), in name order.
  std::vector<SerialState> serial_states() const;
  // Each pair's id and modem lines (A the link's program, B the server), in name order.
  std::vector<std::pair<std::string, ModemLines>> lines() const;
  // Tries a reconnecting pair now (see RemoteConnection::retry_now); its
  // state afterwards, none when no pair has that name.
  std::optional<RemoteState> retry_now(std::string_view name);
  // Runs use with the pair's line access (see RemotePair::line_access) under
  // the provider's lock; false when there is no such pair.
  bool with_lines(std::string_view name, const std::function<void(PairLineAccess&)>& use);
  // See RemotePair; false when no pair has that name.
  SendOutcome send_to_local(std::string_view name, std::string bytes);
  SendOutcome send_to_server(std::string_view name, std::string bytes);
  // The traffic monitor of the pair of that name; nullptr when there is none.
  std::shared_ptr<TrafficMonitor> monitor(std::string_view name) const;
  // Every pair's id and monitor, in the table's order.
  std::vector<std::pair<std::string, std::shared_ptr<TrafficMonitor>>> monitors() const;
  // The names of the links in the link folder, reserved ones included.
  std::set<std::string> link_names() const;
  // Closes every pair while holding the lock.
  void close_all();

 private:
  BridgePool& bridges_;
  std::shared_ptr<ChangeListener> listener_;
  const RemoteTimes times_;
  std::shared_ptr<ChangeListener> lines_changed_;
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<RemotePair>> pairs_;
  std::set<std::string> reserved_;  // names of creations under way
};

}  // namespace movri

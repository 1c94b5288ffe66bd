#pragma once
// The one owner of every port pair of the process. It routes each request to
// the provider the request names or the pair id implies, and lists the pairs.
//
// Three plain locks, never held together: one over the cached com0com
// records, one over the PTY table (inside PtyProvider), one over the remote
// table (inside RemoteProvider). The copy tasks and connections take none.

#include "base/result.h"
#include "core/bridge/bridge_pool.h"
#include "core/change_listener.h"
#include "core/create_request.h"
#include "core/monitor/monitor_records.h"
#include "core/pty/pty_provider.h"
#include "core/pty/serial_state.h"
#include "core/pty/stale_links.h"
#include "core/records.h"
#include "core/remote/remote_provider.h"
#include "core/remote/remote_state.h"
#include "core/remote/remote_times.h"
#include "core/vsp_error.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace movri {

class PairManager {
 public:
  // Starts the threads that carry the pairs' bridges, and removes the links a
  // program of the user that is gone left in the link folder (see
  // core/pty/stale_links.h), as it does again before the first pair in a
  // link folder it has not swept yet. remote_times: the remote pairs' waits.
  explicit PairManager(const RemoteTimes& remote_times = {});
  // Release: closes every pair (tasks cancelled, links removed, slaves closed).
  ~PairManager();

  PairManager(const PairManager&) = delete;
  PairManager& operator=(const PairManager&) = delete;

  std::vector<ProviderStatus> status() const;
  // Refreshes the com0com records, then the com0com records followed by the
  // PTY pairs, then the remote pairs.
  std::vector<PairRecord> list_pairs();
  Result<PairRecord, VspError> create_pair(const CreatePairRequest& request);
  Status<VspError> remove_pair(std::string_view id);

  // The statistics snapshot's two reads; neither refreshes anything.
  std::vector<PairRecord> cached_com0com_records() const;
  std::vector<PairRecord> pty_records() const;
  std::vector<PairRecord> remote_records() const;

  // How each remote pair's connection stands, in the order of remote_records().
  std::vector<RemoteState> remote_state() const;
  // Tries a reconnecting remote pair now, the pauses starting over; answers
  // its state. Any other id is a pair not found.
  Result<RemoteState, VspError> remote_retry(std::string_view id);
  // Called (from any thread, briefly) whenever a remote pair connects, loses
  // its connection, fails a try, is added or is removed. An empty function
  // detaches the last one: after that it is never called again.
  void set_remote_listener(std::function<void()> listener);

  // Each PTY pair's line settings, in the order of pty_records(), then each
  // remote pair's, in the order of remote_records().
  std::vector<SerialState> serial_states() const;
  // Switches a PTY pair's pacing; any other id is a pair not found.
  Result<SerialState, VspError> set_pacing(std::string_view id, bool on);

  // Hands a parameter change to the com0com driver; refreshes the records after a success.
  Status<VspError> apply_com0com_params(std::uint32_t number, const PortParams& port_a, const PortParams& port_b);

  // Closes every PTY and remote pair now, as release does, and leaves the manager usable.
  void close_all_pairs();

  // Called (briefly) each time a traffic monitor is switched on; an empty
  // function detaches the last one.
  void set_monitor_listener(std::function<void()> listener);

  // Called (from the changing thread, briefly, under the pair's line lock:
  // post, don't work) each time a PTY pair's modem lines change; an empty
  // function detaches the last one.
  void set_lines_listener(std::function<void()> listener);

  // The traffic monitors of the PTY and remote pairs (see core/monitor/traffic_monitor.h). The
  // errors are the texts the user sees: pair not found, a capacity out of
  // range, "the traffic monitor of <id> is off".
  Result<MonitorStatus> monitor_start(std::string_view id, std::size_t capacity);
  // Recording ends; the ring stays to read and save until the next start,
  // a stop or the pair's removal. A monitor that is off has nothing to hold.
  Result<MonitorStatus> monitor_hold(std::string_view id);
  Status<> monitor_stop(std::string_view id);
  // One per pair whose monitor has a ring (recording or held), in the pair list's order.
  std::vector<MonitorStatus> monitor_status() const;
  Result<MonitorSlice> monitor_read(std::string_view id, std::optional<std::uint64_t> from,
                                    std::size_t max_bytes) const;
  // The same, skipping to the newest chunks when more than max_bytes wait
  // (see TrafficRing::read_newest).
  Result<MonitorSlice> monitor_read_newest(std::string_view id, std::optional<std::uint64_t> from,
                                           std::size_t max_bytes) const;

  // The most one send() takes.
  static constexpr std::size_t max_send_bytes = 64 << 10;
  // Writes bytes into a pair in direction dir (toward B for a_to_b), so the
  // program at that side reads them as if the other side had sent them; for a
  // remote pair, B is the server.
  // Returns once the bridge has them. Errors: pair not found, too many bytes.
  Status<> send(std::string_view id, TrafficDirection dir, std::string bytes);

  // Each PTY pair's line state and what a supervisor of its programs needs
  // (see core/lines/line_access.h); valid while the pair lives.
  std::vector<PairLineAccess> pty_line_access() { return pty_.line_access(); }
  // Each pair's id and modem lines: the PTY pairs in the order of
  // pty_records(), then the remote ones (A their link's program, B the server).
  std::vector<std::pair<std::string, ModemLines>> pair_lines() const;
  // Calls use with a PTY or remote pair's line access while the pair cannot be
  // removed (keep it short: creations and listings wait); any other id is a pair not found.
  Status<VspError> with_pair_lines(std::string_view id, const std::function<void(PairLineAccess&)>& use);

 private:
  Result<std::shared_ptr<TrafficMonitor>> find_monitor(std::string_view id) const;
  void refresh_com0com_records();

  StaleLinkSweep stale_links_;
  mutable std::mutex com0com_mutex_;
  std::vector<PairRecord> com0com_records_;
  BridgePool bridges_;  // outlives the pairs: declared before the providers
  std::shared_ptr<ChangeListener> remote_listener_ = std::make_shared<ChangeListener>();
  ChangeListener monitor_listener_;
  std::shared_ptr<ChangeListener> lines_listener_ = std::make_shared<ChangeListener>();  // before pty_
  PtyProvider pty_{bridges_, lines_listener_};
  RemoteProvider remote_;
};

}  // namespace movri

#pragma once
// The one owner of every port pair of the process. Its table
// (core/pairs/pair_table.h) holds the live pairs of every registered kind
// (core/pair_providers.cpp); a request goes to the provider its kind or its
// id's prefix names. The com0com driver's pairs are not live pairs of this
// process: they are the driver's records, read again when listed.
//
// Two plain locks, never held together: one over the cached com0com
// records, one over the table of live pairs. The copy tasks and connections
// take none.

#include "base/result.h"
#include "core/bridge/bridge_pool.h"
#include "core/change_listener.h"
#include "core/create_request.h"
#include "core/faults/fault_plan.h"
#include "core/monitor/monitor_records.h"
#include "core/pairs/pair_snapshot.h"
#include "core/pairs/pair_definition.h"
#include "core/pairs/pair_table.h"
#include "core/pty/serial_state.h"
#include "core/pty/stale_links.h"
#include "core/records.h"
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

  // One entry per registered kind, in the list's order.
  std::vector<ProviderStatus> status() const;
  // Refreshes the com0com records, then records().
  std::vector<PairRecord> list_pairs();
  // The cached com0com records, then every live pair's: the PTY pairs, then
  // the remote ones, each kind by name. Refreshes nothing.
  std::vector<PairRecord> records() const;
  // Every live pair, in the order of records(), each read whole at one moment.
  std::vector<PairSnapshot> snapshot() const;
  // The live pairs of one kind, in the same order.
  std::vector<PairRecord> records_of(ProviderKind kind) const;
  std::vector<PairRecord> pty_records() const { return records_of(ProviderKind::pty); }

  Result<PairRecord, VspError> create_pair(const CreatePairRequest& request);
  // Whether making a pair of that kind may wait for seconds (for a first connection).
  bool creation_may_wait(ProviderKind kind) const;
  // Makes the pair as the definition says: made, then paced, then monitored,
  // then its taps; the first failure's text says why not (the pair stays
  // when only pacing, the monitor or a tap failed; a tap that fails leaves
  // the others made).
  Result<PairRecord> make_pair(const PairDefinition& definition);
  Status<VspError> remove_pair(std::string_view id);

  // How each remote pair's connection stands, in the order of records().
  std::vector<RemoteState> remote_state() const;

  // Taps (see Pair::share): an extra link on a side of the pair id (side
  // none: its kind's choice), its removal by its id, and every pair's taps.
  Result<TapRecord, VspError> share(std::string_view id, std::optional<LineSide> side, bool read_only);
  // The same under a tap's id it had before (see Pair::share_as).
  Result<TapRecord, VspError> share_as(std::string_view id, std::string_view tap, std::optional<LineSide> side,
                                       bool read_only);
  Status<VspError> unshare(std::string_view id, std::string_view tap);
  std::vector<TapRecord> taps() const;
  // See Pair::claim_lines.
  Result<LinesClaim, VspError> claim_lines(std::string_view id, LineSide side, std::string_view link, pid_t holder);
  // Tries a reconnecting remote pair now, the pauses starting over; answers
  // its state. Any other id is a pair not found.
  Result<RemoteState, VspError> remote_retry(std::string_view id);
  // Called (from any thread, briefly) whenever a remote pair connects, loses
  // its connection, fails a try, is added or is removed. An empty function
  // detaches the last one: after that it is never called again. It may run
  // on a bridge thread that a creation or a send holding the table's lock
  // waits for: post the work that reads the pairs, never do it there.
  void set_remote_listener(std::function<void()> listener);

  // Each live pair's line settings, in the order of records().
  std::vector<SerialState> serial_states() const;
  // Switches a pair's pacing; a pair of a kind that does not pace is a pair not found.
  Result<SerialState, VspError> set_pacing(std::string_view id, bool on);

  // Seeded faults on one direction of a pair, or off (nullopt); answers the
  // pair's faults as faults() gives them. Not found: a pair of that id, or
  // of a kind whose directions do not run through the copy loop. A plan with
  // a fault the pair refuses (see fault_refusal) is refused whole.
  Result<Json, VspError> set_faults(std::string_view id, TrafficDirection dir, const std::optional<FaultPlan>& plan);
  // The first fault of plan that pair id cannot make in dir, and why; none
  // when it makes them all, or there is no such pair.
  std::optional<FaultRefusal> fault_refusal(std::string_view id, TrafficDirection dir, const FaultPlan& plan) const;
  // Why side of pair id may not be served (see Pair::serving_refusal); none
  // when it may, or there is no such pair.
  std::optional<std::string> serving_refusal(std::string_view id, LineSide side) const;
  // {"id","a_to_b","b_to_a"} per pair that can carry faults, in the order of records().
  std::vector<Json> faults() const;

  // Hands a parameter change to the com0com driver; refreshes the records after a success.
  Status<VspError> apply_com0com_params(std::uint32_t number, const PortParams& port_a, const PortParams& port_b);

  // Closes every live pair now, as release does, and leaves the manager usable.
  void close_all_pairs();

  // Called (briefly) each time a traffic monitor is switched on; an empty
  // function detaches the last one.
  void set_monitor_listener(std::function<void()> listener);

  // Called (from the changing thread, briefly, under the pair's line lock:
  // post, don't work) each time a PTY pair's modem lines change; an empty
  // function detaches the last one.
  void set_lines_listener(std::function<void()> listener);

  // The live pairs' traffic monitors (see core/monitor/traffic_monitor.h). The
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

  // The line state and what a supervisor of its programs needs (see
  // core/lines/line_access.h) of each pair whose two sides are both
  // terminals of this process (the PTY pairs); valid while the pair lives.
  std::vector<PairLineAccess> pty_line_access();
  // Each pair's id and modem lines, in the order of records() (a remote
  // pair's A is its link's program, B the server).
  std::vector<std::pair<std::string, ModemLines>> pair_lines() const;
  // Calls use with a live pair's line access while the pair cannot be
  // removed (keep it short: creations and listings wait); any other id is a pair not found.
  Status<VspError> with_pair_lines(std::string_view id, const std::function<void(PairLineAccess&)>& use);

 private:
  Result<std::shared_ptr<TrafficMonitor>> find_monitor(std::string_view id) const;
  void refresh_com0com_records();

  StaleLinkSweep stale_links_;
  mutable std::mutex com0com_mutex_;
  std::vector<PairRecord> com0com_records_;
  BridgePool bridges_;  // outlives the pairs: declared before the table
  std::shared_ptr<ChangeListener> remote_listener_ = std::make_shared<ChangeListener>();
  ChangeListener monitor_listener_;
  std::shared_ptr<ChangeListener> lines_listener_ = std::make_shared<ChangeListener>();  // before table_
  PairTable table_;
};

}  // namespace movri

#pragma once
// One live remote pair: a pseudo-terminal whose slave a local program opens
// through the pair's link, and whose master is joined to the remote port by a
// connection on one bridge thread. The pair owns its slave, its link and its
// connection; destroying it closes all three. A seeded hang-up toward the
// link hangs its program up as a PTY pair's side (see PtyLine); the
// connection goes on meanwhile.

#include "base/result.h"
#include "base/unique_fd.h"
#include "core/bridge/bridge_pool.h"
#include "core/change_listener.h"
#include "core/lines/line_access.h"
#include "core/lines/pair_lines.h"
#include "core/faults/pair_faults.h"
#include "core/pairs/pair.h"
#include "core/pty/link_claim.h"
#include "core/pty/pty_line.h"
#include "core/records.h"
#include "core/pty/serial_state.h"
#include "core/remote/remote_connection.h"
#include "core/remote/remote_state.h"
#include "core/taps/pair_taps.h"
#include "core/vsp_error.h"

#include <filesystem>
#include <memory>
#include <string>

namespace movri {

class RemotePair : public Pair {
 public:
  RemotePair(std::string name, std::string address, LinkClaim link, BridgeSeat seat,
             std::shared_ptr<RemoteConnection> connection, std::shared_ptr<ByteCounter> to_server,
             std::shared_ptr<ByteCounter> from_server, std::shared_ptr<TrafficMonitor> monitor, UniqueFd slave,
             std::shared_ptr<PairLines> lines);
  // Stops the connection, removes the link (only while it still leads to the
  // pair's own terminal) and its lock file, closes the slave. Returns at once:
  // the bridge thread closes the socket and the master.
  ~RemotePair() override;

  RemotePair(const RemotePair&) = delete;
  RemotePair& operator=(const RemotePair&) = delete;

  const std::string& name() const override { return name_; }
  // Counters as they are at this moment; A is the link, B the remote port.
  PairRecord record() const override;
  RemoteState state() const;
  std::optional<RemoteState> remote_state() const override { return state(); }
  // A: the settings the link's program set; B: what the server confirmed.
  SerialState serial_state() const override;
  const std::shared_ptr<RemoteConnection>& connection() const { return connection_; }
  // See RemoteConnection: the link's program reads these as if the server had sent them.
  SendOutcome send_to_local(std::string bytes) { return connection_->send_to_local(std::move(bytes)); }
  // As if the link's program had written them.
  SendOutcome send_to_server(std::string bytes) { return connection_->send_to_server(std::move(bytes)); }
  // A is the link's program: a_to_b goes to the server, b_to_a to the program.
  SendOutcome send(TrafficDirection dir, std::string bytes) override;
  std::string receiver(TrafficDirection dir) const override;
  std::shared_ptr<TrafficMonitor> monitor() const override { return monitor_; }
  // Runs the connection's retry_now; it holds the connection, not the pair.
  std::function<void()> retry() override;
  // Its name and its address.
  PairDefinition definition() const override;
  // A is the link's program, B the server's port (see remote_lines.h). A
  // break from A goes to the server; one from B reaches the program. B has
  // no slave of its own.
  PairLineAccess line_access() override;
  ModemLines modem_lines() const override { return lines_->modem(); }
  // On the relay's directions, as a PTY pair's: a_to_b what the link's
  // program writes on its way to the server, b_to_a what the server sends on
  // its way to the program. They stay across reconnections.
  bool set_faults(TrafficDirection dir, const std::optional<FaultPlan>& plan) override;
  // No hang-up (the server's line is the server's) and no parity or framing
  // error toward the server, whose port receives through its own UART; they
  // strike what the link receives.
  std::optional<FaultRefusal> fault_refusal(TrafficDirection dir, const FaultPlan& plan) const override;
  std::optional<Json> faults() const override;
  // A tap on the link (side A, the only side that can be shared): what the
  // server sends reaches every tap; what a tap's program writes goes to the
  // server as the link's program's writes go. They stay across reconnections.
  Result<TapRecord, VspError> share(std::optional<LineSide> side, bool read_only) override {
    return share_as({}, side, read_only);
  }
  Result<TapRecord, VspError> share_as(std::string_view tap, std::optional<LineSide> side, bool read_only) override;
  Status<VspError> unshare(std::string_view tap) override { return taps_.unshare(tap); }
  std::vector<TapRecord> taps() const override { return taps_.records(); }
  Result<LinesClaim, VspError> claim_lines(LineSide side, std::string_view link, pid_t holder) override;

 private:
  std::string name_;
  std::string address_;
  // Its slave is held so that the link does not hang up while no program has it open.
  std::shared_ptr<PtyLine> link_;
  BridgeSeat seat_;  // the connection's place on its bridge thread
  std::shared_ptr<RemoteConnection> connection_;
  std::shared_ptr<ByteCounter> to_server_;
  std::shared_ptr<ByteCounter> from_server_;
  std::shared_ptr<TrafficMonitor> monitor_;
  std::shared_ptr<PairLines> lines_;
  PairFaults faults_{monitor_, {std::nullopt, MarkingReceiver(link_->slave_handle(), lines_, LineSide::a)}};
  PairTaps taps_;  // on the connection's thread
};

// Opens the pseudo-terminal, makes the claimed link (<link folder>/NAME) and connects
// to the address on the least loaded bridge thread, waiting for the first
// connection (at most times.attempt_limit) unless wait_for_connection is false (then the
// connection is tried in the background from the start). Any failure undoes
// what was done: no descriptor, link, claim or connection is left behind.
// lines_changed is told of each change of the pair's modem lines.
Result<std::unique_ptr<RemotePair>, VspError> create_remote_pair(BridgePool& bridges, std::string name,
                                                                 LinkClaim link, std::string address,
                                                                 std::shared_ptr<ChangeListener> listener,
                                                                 bool wait_for_connection = true,
                                                                 const RemoteTimes& times = {},
                                                                 std::shared_ptr<ChangeListener> lines_changed = nullptr);

}  // namespace movri

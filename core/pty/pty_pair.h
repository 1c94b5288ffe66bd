#pragma once
// One live PTY pair: two pseudo-terminals whose masters are joined by a
// bridge (two copy tasks on one bridge thread), and a link per side in the
// endpoint folder. The pair owns its slaves, its links and its bridge;
// destroying it closes it. A seeded hang-up of a side gives the side a new
// terminal (see PtySides); its link leads there once the line is back.

#include "base/result.h"
#include "base/unique_fd.h"
#include "core/bridge/bridge_pool.h"
#include "core/faults/pair_faults.h"
#include "core/lines/line_access.h"
#include "core/lines/pair_lines.h"
#include "core/pairs/pair.h"
#include "core/pty/link_claim.h"
#include "core/pty/pty_sides.h"
#include "core/pty/serial_state.h"
#include "core/records.h"
#include "core/taps/pair_taps.h"
#include "core/vsp_error.h"

#include <filesystem>
#include <memory>
#include <string>

namespace movri {

class PtyPair : public Pair {
 public:
  PtyPair(std::string name, LinkClaim link_a, LinkClaim link_b,
          BridgeThread& thread, PairBridge* bridge, std::shared_ptr<ByteCounter> bytes_a_to_b,
          std::shared_ptr<ByteCounter> bytes_b_to_a, std::shared_ptr<TrafficMonitor> monitor, UniqueFd slave_a,
          UniqueFd slave_b, std::shared_ptr<ChangeListener> lines_changed);
  // Stops the bridge, removes both links (each only while it still leads to
  // the pair's own terminal) and their lock files, closes both slaves.
  // Returns at once: the bridge thread closes the masters.
  ~PtyPair() override;

  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& name() const override { return name_; }
  // The counters as they are at this moment.
  PairRecord record() const override;
  // Shared with the bridge, which may outlive the pair for a moment.
  std::shared_ptr<TrafficMonitor> monitor() const override { return monitor_; }
  // Each side's line settings as they are at this moment, and the pacing switch.
  SerialState serial_state() const override;
  // Paces both directions to their sending side's line rate, or stops pacing.
  bool set_pacing(bool on) override;
  // Writes the bytes into the pair in direction dir, through its bridge.
  SendOutcome send(TrafficDirection dir, std::string bytes) override;
  // The pair's line state and what a supervisor needs to answer for its
  // sides; valid while the pair lives.
  PairLineAccess line_access() override;
  ModemLines modem_lines() const override { return lines_->modem(); }
  // Its name, its pacing and its monitor's capacity while it records.
  PairDefinition definition() const override;
  // A tap on side A (the default) or B.
  Result<TapRecord, VspError> share(std::optional<LineSide> side, bool read_only) override {
    return share_as({}, side, read_only);
  }
  Result<TapRecord, VspError> share_as(std::string_view tap, std::optional<LineSide> side, bool read_only) override;
  Status<VspError> unshare(std::string_view tap) override { return taps_.unshare(tap); }
  std::vector<TapRecord> taps() const override { return taps_.records(); }
  Result<LinesClaim, VspError> claim_lines(LineSide side, std::string_view link, pid_t holder) override;
  bool set_faults(TrafficDirection dir, const std::optional<FaultPlan>& plan) override;
  std::optional<Json> faults() const override;

 private:
  void install_faults(TrafficDirection dir, std::shared_ptr<FaultFilter> filter);

  std::string name_;
  BridgeThread& thread_;
  PairBridge* bridge_;
  std::shared_ptr<ByteCounter> bytes_a_to_b_;
  std::shared_ptr<ByteCounter> bytes_b_to_a_;
  std::shared_ptr<TrafficMonitor> monitor_;
  std::shared_ptr<PtySides> sides_;
  bool pacing_ = false;
  std::shared_ptr<PairLines> lines_ = std::make_shared<PairLines>();
  PairTaps taps_;
  // A program on either side receives its bytes through our own line
  // discipline, which can deliver them as received with errors.
  PairFaults faults_{monitor_, {MarkingReceiver(sides_->slave_handle(LineSide::b), lines_, LineSide::b),
                                MarkingReceiver(sides_->slave_handle(LineSide::a), lines_, LineSide::a)}};
};

// Opens both pseudo-terminals, makes both claimed links and starts the
// bridge on the least loaded thread of bridges. Any failure undoes what was
// done: no descriptor, link, claim or task is left behind (the endpoint
// folder stays).
// lines_changed is told of each change of the pair's modem lines.
Result<std::unique_ptr<PtyPair>, VspError> create_pty_pair(BridgePool& bridges, std::string name, LinkClaim link_a,
                                                           LinkClaim link_b,
                                                           std::shared_ptr<ChangeListener> lines_changed);

}  // namespace movri

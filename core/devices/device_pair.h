#pragma once
// One live device pair: a pseudo-terminal whose slave a program opens through
// the pair's link, its master joined by a bridge to a local serial device.
// Side A is the link, side B the device. What the program sets at the link
// (rates, stop bits, flow control; under supervision its data bits, parity,
// DTR, RTS and break too) is carried to the device as it changes, and the
// device's CTS, DSR, DCD and RI become the link's inputs;
// when the device goes away the pair says so and keeps its link, and when
// its path comes back it is opened again with the settings in force, so the
// program goes on without reopening the link. A seeded hang-up toward the
// link hangs its program up as a PTY pair's side (see PtyLine); the device
// stays open meanwhile.
//
// Nothing announces a terminal's new settings or a path's return, so both
// are looked at every DeviceTimes::look on a thread of the pair's own.

#include "base/result.h"
#include "base/unique_fd.h"
#include "core/bridge/bridge_pool.h"
#include "core/change_listener.h"
#include "core/devices/device_lines.h"
#include "core/devices/device_port.h"
#include "core/devices/device_status.h"
#include "core/devices/periodic_look.h"
#include "core/faults/pair_faults.h"
#include "core/lines/pair_lines.h"
#include "core/pairs/pair.h"
#include "core/pty/link_claim.h"
#include "core/pty/pty_line.h"
#include "core/pty/serial_state.h"
#include "core/records.h"
#include "core/taps/pair_taps.h"
#include "core/vsp_error.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace movri {

struct DeviceTimes {
  // How soon a change of the link's settings reaches the device, and a gone
  // device's path is tried again.
  std::chrono::milliseconds look{20};
};

class DevicePair : public Pair {
 public:
  // The device is open; the link points at slave. Use create_device_pair.
  DevicePair(std::string name, std::string device_path, DeviceOpenOptions options, LinkClaim link, UniqueFd master,
             UniqueFd slave, UniqueFd device, BridgeThread& thread,
             std::shared_ptr<ChangeListener> lines_changed = nullptr);
  // Stops looking and the bridge, removes the link (only while it still
  // leads to the pair's own terminal) and its lock file, closes everything.
  // Returns at once: the bridge thread closes its descriptors.
  ~DevicePair() override;

  DevicePair(const DevicePair&) = delete;
  DevicePair& operator=(const DevicePair&) = delete;

  // Starts the bridge and the looks; once, before anything else.
  Status<VspError> start(const DeviceTimes& times);

  const std::string& name() const override { return name_; }
  // Counters as they are now; A is the link, B the device. Active while the device is there.
  PairRecord record() const override;
  std::optional<DeviceStatus> device_status() const override;
  // A: the settings the link's program set; B: the device's own, read back
  // (absent while it is gone); the mismatch: what the device does not hold as A asks.
  SerialState serial_state() const override;
  // The link's lines: its program's outputs, the device's inputs as side B's.
  ModemLines modem_lines() const override { return lines_->modem(); }
  // A is the link's program; B stands for the device and has no slave here,
  // so its programs are not supervised. A break toward A reaches the program.
  PairLineAccess line_access() override;
  std::shared_ptr<TrafficMonitor> monitor() const override { return monitor_; }
  // Paces both directions to their sending side's line rate, or stops pacing;
  // kept across a reopening.
  bool set_pacing(bool on) override;
  // Writes the bytes into the pair in direction dir (a_to_b: to the device),
  // through its bridge; gone while the device is.
  SendOutcome send(TrafficDirection dir, std::string bytes) override;
  std::string receiver(TrafficDirection dir) const override;
  // Side B is the device, which the pair holds open: a server opening it
  // again would take bytes from the pair.
  std::optional<std::string> serving_refusal(LineSide side) const override;
  // Its name and its device's path, pacing and the monitor as they are now.
  PairDefinition definition() const override;
  // A tap on the device (side B, the only side that can be shared): what
  // the device sends reaches it, what it writes goes to the device; it stays
  // while the device is away, and works again once it is back.
  Result<TapRecord, VspError> share(std::optional<LineSide> side, bool read_only) override {
    return share_as({}, side, read_only);
  }
  Result<TapRecord, VspError> share_as(std::string_view tap, std::optional<LineSide> side, bool read_only) override;
  Status<VspError> unshare(std::string_view tap) override;
  std::vector<TapRecord> taps() const override;
  // The link's lines (side A) drive the device; its taps share them.
  Result<LinesClaim, VspError> claim_lines(LineSide side, std::string_view link, pid_t holder) override;
  // Seeded faults on direction dir (a_to_b: to the device), or off; kept
  // across a reopening, each bridge starting them where they stood.
  bool set_faults(TrafficDirection dir, const std::optional<FaultPlan>& plan) override;
  // No hang-up and no parity or framing error toward the device, which has
  // no terminal of ours and receives through its own UART.
  std::optional<FaultRefusal> fault_refusal(TrafficDirection dir, const FaultPlan& plan) const override;
  // {"id","a_to_b","b_to_a"} (see PairFaults).
  std::optional<Json> faults() const override;

 private:
  // Puts the direction's fault filter on the bridge there is (with mutex_ held).
  void install_faults(TrafficDirection dir, std::shared_ptr<FaultFilter> filter);
  // On the bridge thread, for a hang-up of the link that from's filter made:
  // fresh becomes the link's master on that bridge and the pair's own.
  bool swap_link_master(PairBridge* from, UniqueFd fresh);
  // One look: the link's settings to the device, the device's presence.
  void look();
  // With mutex_ held.
  void carry_settings(bool always);
  // The link's DTR, RTS and break to the device, the device's inputs to the
  // link (with mutex_ held); always: again, as after a reopening.
  void carry_lines(bool always);
  void read_device_inputs();
  std::optional<std::string> why_gone() const;
  void lose_device(std::string why);
  void try_reopen();
  Status<VspError> start_bridge();

  std::string name_;
  std::string device_path_;
  DeviceOpenOptions options_;
  // Its slave is held so that the link does not hang up while no program has it open.
  std::shared_ptr<PtyLine> link_;
  BridgeThread& thread_;

  // Apart from mutex_: a hang-up swaps the link's master on the bridge
  // thread, which must not wait for mutex_ (send() holds it while it waits
  // for that thread).
  std::mutex link_master_mutex_;
  UniqueFd master_;  // the link's; the bridge works on a copy, so the link outlives each bridge
  PairBridge* link_bridge_ = nullptr;  // the bridge running now, which holds the other copy
  std::shared_ptr<ByteCounter> to_device_ = std::make_shared<ByteCounter>(0);
  std::shared_ptr<ByteCounter> from_device_ = std::make_shared<ByteCounter>(0);
  std::shared_ptr<TrafficMonitor> monitor_;
  std::shared_ptr<PairLines> lines_ = std::make_shared<PairLines>();

  mutable std::mutex mutex_;  // over what follows; the looks, send() and the readers take it
  UniqueFd device_;           // closed while gone; the bridge works on a copy
  dev_t device_number_ = 0;   // of the device opened, to tell when its path leads elsewhere
  PairBridge* bridge_ = nullptr;
  bool pacing_ = false;
  std::optional<LineSettings> carried_;  // the link's settings last carried to the device
  // The link's outputs last carried (kept across a reopening, to be set
  // again); none until they first differ from all off, so that a device
  // keeps the lines its opening gave it until a program drives them.
  std::optional<DeviceOutputs> outputs_carried_;
  bool outputs_on_device_ = false;  // outputs_carried_ is set on the device open now
  std::uint32_t breaks_seen_ = 0;   // breaks sent from the link, as far as carried
  bool device_has_lines_ = true;    // until it refuses TIOCMGET
  std::optional<int> inputs_seen_;  // the device's TIOCM_* bits last read
  DeviceStatus status_;
  PairTaps taps_;

  // The link's program receives the device's bytes through our own line
  // discipline, which can deliver them as received with errors; the device
  // receives through its own UART.
  PairFaults faults_{monitor_, {std::nullopt, MarkingReceiver(link_->slave_handle(), lines_, LineSide::a)}};

  std::unique_ptr<PeriodicLook> looks_;  // last: stopped first
};

// Opens the device (see open_device_port), opens the pseudo-terminal, starts
// the link with the device's own settings, makes the claimed link and joins
// the two on the least loaded bridge thread. Any failure undoes what was
// done: no descriptor, link, claim or task is left behind. lines_changed is
// told of each change of the link's modem lines.
Result<std::unique_ptr<DevicePair>, VspError> create_device_pair(BridgePool& bridges, std::string name,
                                                                 LinkClaim link, std::string device_path,
                                                                 DeviceOpenOptions options = {},
                                                                 const DeviceTimes& times = {},
                                                                 std::shared_ptr<ChangeListener> lines_changed = nullptr);

}  // namespace movri

#pragma once
// One live pair of any kind, as the pair manager's table holds it. Each kind
// (core/pty/ PtyPair, core/remote/ RemotePair, ...) implements this; its
// provider (core/pairs/pair_provider.h) makes it. The table calls every
// method under its one lock, so a pair cannot go while it is in use; a
// method that may wait on anything but the pair's own bridge thread answers
// (retry) hands back what to run after the lock is let go.
//
// Destroying a pair closes it: its bridge or connection stops, its links go,
// its descriptors close. That must be quick: it runs under the table's lock.

#include "base/json.h"
#include "core/bridge/send_outcome.h"
#include "core/devices/device_status.h"
#include "core/faults/fault_plan.h"
#include "core/faults/fault_refusal.h"
#include "core/lines/line_access.h"
#include "core/lines/modem_lines.h"
#include "core/monitor/traffic_ring.h"
#include "core/pairs/pair_definition.h"
#include "core/pty/serial_state.h"
#include "core/records.h"
#include "core/remote/remote_state.h"
#include "core/taps/lines_owners.h"
#include "core/taps/tap_record.h"
#include "core/vsp_error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movri {

class TrafficMonitor;

class Pair {
 public:
  virtual ~Pair() = default;

  // The name the user gave or the first free vsp<N>; unique within its kind.
  virtual const std::string& name() const = 0;
  // The wire record, counters as they are at this moment.
  virtual PairRecord record() const = 0;
  // Each side's line settings as they are at this moment, and the pacing switch.
  virtual SerialState serial_state() const = 0;
  // How its connection stands, for a pair that has one; none otherwise.
  virtual std::optional<RemoteState> remote_state() const { return std::nullopt; }
  // Whether its local serial device is there, for a pair that has one; none otherwise.
  virtual std::optional<DeviceStatus> device_status() const { return std::nullopt; }
  // The modem lines of both sides as they are now.
  virtual ModemLines modem_lines() const = 0;
  // Its line state and what a supervisor of its programs needs; valid while the pair lives.
  virtual PairLineAccess line_access() = 0;
  // Shared with the bridge, which may outlive the pair for a moment.
  virtual std::shared_ptr<TrafficMonitor> monitor() const = 0;
  // Writes bytes into the pair in direction dir (toward B for a_to_b), so the
  // program at that side reads them as if the other side had sent them.
  virtual SendOutcome send(TrafficDirection dir, std::string bytes) = 0;
  // Who takes what is sent in direction dir, in the user's terms.
  virtual std::string receiver(TrafficDirection dir) const {
    return std::string("the program at side ") + (dir == TrafficDirection::a_to_b ? "B" : "A");
  }
  // Why side may not be served to the network, in the user's terms; none
  // when a server may open that side's port.
  virtual std::optional<std::string> serving_refusal(LineSide) const { return std::nullopt; }
  // Paces both directions to their sending side's line rate, or stops; false
  // when this kind does not pace.
  virtual bool set_pacing(bool) { return false; }
  // Tries a waiting connection again now. Run it after the table's lock is
  // let go (it may tell listeners that read the table); empty when this kind
  // has no connection to try.
  virtual std::function<void()> retry() { return {}; }
  // Adds an extra link ("tap") on a side, for a kind whose sides can be
  // shared: side none is the kind's own choice. Taps go with their pair.
  virtual Result<TapRecord, VspError> share(std::optional<LineSide>, bool) {
    return Failure{VspError{VspError::Kind::Command,
                            name() + " is a pair whose sides cannot be shared (PTY, device and remote pairs can be)"}};
  }
  // The same under a tap's id that share() once answered (a saved pair's tap
  // made again): refused when share() would never give that id, or it is taken.
  virtual Result<TapRecord, VspError> share_as(std::string_view tap, std::optional<LineSide> side, bool read_only) {
    if (tap.empty()) return share(side, read_only);
    return Failure{VspError{VspError::Kind::Command, name() + " cannot make a tap under a name of its own choosing (" +
                                                         std::string(tap) + ")"}};
  }
  // tap: a tap's id, as share() answered it.
  virtual Status<VspError> unshare(std::string_view tap) {
    return Failure{VspError{VspError::Kind::Command, name() + " has no tap " + std::string(tap)}};
  }
  virtual std::vector<TapRecord> taps() const { return {}; }
  // Whether the program on link (empty: the side's own link; else one of its
  // taps) may change side's DTR and RTS now; holder: the process that answers
  // for that program (see LinesOwners). A kind without taps grants its own link's.
  virtual Result<LinesClaim, VspError> claim_lines(LineSide, std::string_view link, pid_t) {
    if (!link.empty()) return Failure{VspError{VspError::Kind::Command, name() + " has no tap " + std::string(link)}};
    return LinesClaim{};
  }
  // Seeded faults on direction dir as the plan says, or off (nullopt); false
  // when this kind's directions do not run through the copy loop. A plan
  // with a fault that fault_refusal refuses is never given.
  virtual bool set_faults(TrafficDirection, const std::optional<FaultPlan>&) { return false; }
  // The first fault of the plan this kind cannot make in direction dir, and
  // why; none when it makes them all.
  virtual std::optional<FaultRefusal> fault_refusal(TrafficDirection, const FaultPlan&) const { return std::nullopt; }
  // {"id","a_to_b","b_to_a"} as PairFaults gives it; none for a kind without faults.
  virtual std::optional<Json> faults() const { return std::nullopt; }
  // What makes the pair again as it is now, but for its taps: the table's
  // snapshot adds those from taps(), the same way for every kind.
  virtual PairDefinition definition() const = 0;
};

}  // namespace movri

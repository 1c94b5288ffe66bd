#pragma once
// The seeded faults of a pair's two directions, kept with the pair: off by
// default, and then the bridge has no fault filter at all. A direction's
// faults set anew start over from their seed, their counts from zero. The
// pair hands its bridge the filters through install, again whenever it
// makes a new bridge (a device that came back).

#include "base/json.h"
#include "core/faults/fault_filter.h"
#include "core/faults/fault_plan.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace movri {

class PairFaults {
 public:
  // Puts a direction's filter on the bridge, or takes it off (null).
  using Install = std::function<void(TrafficDirection, std::shared_ptr<FaultFilter>)>;

  // Where each direction's bytes are received (by TrafficDirection: side B
  // receives a_to_b), for parity and framing errors; none: they strike nothing.
  using Receivers = std::array<std::optional<MarkingReceiver>, 2>;

  explicit PairFaults(std::shared_ptr<TrafficMonitor> monitor, Receivers receivers = {})
      : monitor_(std::move(monitor)), receivers_(std::move(receivers)) {}

  // Faults on for dir as the plan says, or off (nullopt).
  void set(TrafficDirection dir, const std::optional<FaultPlan>& plan, const Install& install);
  // Both directions' filters, onto a new bridge.
  void install_all(const Install& install) const;
  // Some direction has faults on.
  bool any() const;
  // {"id","a_to_b","b_to_a"}: each direction null while off, else its plan's
  // members followed by "counts" {"chunks","dropped","flipped","noise",
  // "noise_bursts","stalls","delayed","hangups","hangup_lost","parity","framing"}.
  Json to_json(const std::string& id) const;

 private:
  std::shared_ptr<TrafficMonitor> monitor_;
  Receivers receivers_;
  mutable std::mutex mutex_;
  std::array<std::shared_ptr<FaultFilter>, 2> filters_;  // by TrafficDirection
};

}  // namespace movri

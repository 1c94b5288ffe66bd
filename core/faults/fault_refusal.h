#pragma once
// A fault that a pair's kind cannot make in one direction: which one (its
// member of the plan) and why, in the user's terms. A pair refuses such a
// fault rather than take it: a fault reported as set that never strikes
// would be a failure reported as success.

#include "core/faults/fault_plan.h"

#include <optional>
#include <string>

namespace movri {

struct FaultRefusal {
  std::string fault;  // "hangup", "parity" or "framing"
  std::string reason;

  bool operator==(const FaultRefusal&) const = default;
};

// The plan's hang-up, when it has one on, refused for the reason given.
std::optional<FaultRefusal> refuse_hangup(const FaultPlan& plan, const std::string& reason);
// Its parity or framing errors (the first on), refused for the reason given.
std::optional<FaultRefusal> refuse_receive_errors(const FaultPlan& plan, const std::string& reason);

}  // namespace movri

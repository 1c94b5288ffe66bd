/*
 * Reports the first fault switched on that the caller cannot make, parity before framing, with the
 * caller's reason; nullopt means there is nothing to refuse.
 */
#include "core/faults/fault_refusal.h"

namespace movri {

std::optional<FaultRefusal> refuse_hangup(const FaultPlan& plan, const std::string& reason) {
  if (plan.hangup > 0) return FaultRefusal{"hangup", reason};
  return std::nullopt;
}

std::optional<FaultRefusal> refuse_receive_errors(const FaultPlan& plan, const std::string& reason) {
  if (plan.parity > 0) return FaultRefusal{"parity", reason};
  if (plan.framing > 0) return FaultRefusal{"framing", reason};
  return std::nullopt;
}

}  // namespace movri

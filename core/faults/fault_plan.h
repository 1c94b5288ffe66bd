#pragma once
// What faults one direction of a pair carries, and the seed that makes them
// the same on every run: a delay (fixed, plus or minus a jitter) per chunk,
// each byte dropped or one of its bits flipped with a probability, a burst of
// random bytes inserted into a chunk, a stall of the whole line, and a
// hang-up of the receiving side's line, each with a probability per chunk;
// and each byte received with a parity or a framing error, delivered as the
// receiver's line discipline delivers one.

#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <string>

namespace movri {

struct FaultPlan {
  std::uint64_t seed = 0;
  std::uint32_t delay_ms = 0;
  std::uint32_t jitter_ms = 0;   // the delay is delay_ms - jitter_ms .. delay_ms + jitter_ms, at least 0
  double drop = 0;               // per byte
  double flip = 0;               // per byte: one bit of it, chosen by the seed
  double noise = 0;              // per chunk: noise_bytes random bytes at a random place in it
  std::uint32_t noise_bytes = 8;
  double stall = 0;              // per chunk: the line carries nothing for stall_ms first
  std::uint32_t stall_ms = 0;
  double hangup = 0;             // per chunk: the receiving side is hung up, its line down for hangup_ms
  std::uint32_t hangup_ms = 0;
  double parity = 0;             // per byte: received with a parity error (only by a side whose frame has parity)
  double framing = 0;            // per byte: received with a framing error

  bool operator==(const FaultPlan&) const = default;
};

inline constexpr std::uint32_t most_fault_ms = 60000;
inline constexpr std::uint32_t most_noise_bytes = 256;

// From a command's arguments (every member optional, defaults as above);
// the error says which member is wrong and what it may be.
Result<FaultPlan> fault_plan_from_json(const Json& args);
// {"seed","delay_ms","jitter_ms","drop","flip","noise","noise_bytes","stall","stall_ms","hangup","hangup_ms",
//  "parity","framing"}
Json to_json(const FaultPlan& plan);

}  // namespace movri

#pragma once
// How many of each fault one direction has made since its faults were set.

#include <cstdint>

namespace movri {

struct FaultCounts {
  std::uint64_t chunks = 0;   // chunks the faults were applied to
  std::uint64_t dropped = 0;  // bytes
  std::uint64_t flipped = 0;  // bytes
  std::uint64_t noise = 0;    // bytes put in
  std::uint64_t noise_bursts = 0;
  std::uint64_t stalls = 0;
  std::uint64_t delayed = 0;  // chunks held back by the delay
  std::uint64_t hangups = 0;
  std::uint64_t hangup_lost = 0;  // bytes that met a line hung up
  std::uint64_t parity = 0;   // bytes received with a parity error
  std::uint64_t framing = 0;  // bytes received with a framing error

  bool operator==(const FaultCounts&) const = default;
};

}  // namespace movri

#pragma once
// Applies a FaultPlan to one direction's chunks, seeded: the same seed and
// the same bytes give the same faults on every machine. Each fault has a
// stream of bits of its own, so the faults of one kind do not move when
// another is switched on. The byte faults (drop, flip, parity, framing) draw once per byte of
// the direction's stream, so they fall on the same bytes however the stream
// is cut into chunks; the chunk faults (noise, stall, hang-up, the delay's jitter)
// draw once per chunk, so they repeat where the chunks do (a program that
// writes a request and waits for the answer).
//
// No I/O, no clock: the caller holds a chunk back for the hold it is given.

#include "core/faults/fault_plan.h"
#include "core/faults/seeded_bits.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace movri {

// A byte the receiver takes as received with an error.
struct StruckByte {
  enum class Error : std::uint8_t { parity, framing };
  std::size_t at = 0;       // in the chunk as it leaves the injector
  std::uint64_t byte = 0;   // the direction's stream offset, as read
  Error error = Error::parity;
};

// Which receive errors the receiver can have: none without a line
// discipline of ours to deliver them, no parity error without parity.
struct ReceiveErrors {
  bool parity = false;
  bool framing = false;
};

// What the injector did to one chunk.
struct ChunkFaults {
  std::size_t length = 0;        // of the chunk now, in the buffer it was given
  std::uint32_t dropped = 0;     // bytes left out
  std::uint32_t flipped = 0;     // bytes with one bit turned
  std::uint32_t noise = 0;       // random bytes put in
  std::uint64_t first_byte = 0;  // the direction's stream offset of the chunk's first byte as read
  std::chrono::milliseconds delay{0};  // the plan's delay with this chunk's jitter
  std::chrono::milliseconds stall{0};  // a stall before it, or 0
  // The receiving side is hung up as this chunk would reach it, its line down
  // for this long; the chunk is lost with the line.
  std::optional<std::chrono::milliseconds> hangup;
  std::vector<StruckByte> struck;      // in the order of the chunk
  std::chrono::milliseconds hold() const { return delay + stall; }
};

class FaultInjector {
 public:
  explicit FaultInjector(const FaultPlan& plan);

  const FaultPlan& plan() const { return plan_; }
  // The chunk is the first length bytes of buffer; noise goes into the room
  // after them, as much as fits (room_wanted() leaves enough). Parity and
  // framing errors are drawn for every byte, and strike only where
  // possible says they can.
  ChunkFaults apply(std::span<char> buffer, std::size_t length, ReceiveErrors possible = {});
  // Some byte may be received with an error.
  bool strikes_received() const { return parity_threshold_ || parity_always_ || framing_threshold_ || framing_always_; }
  // What the reader leaves free behind each chunk for noise.
  std::size_t room_wanted() const { return noise_threshold_ || noise_always_ ? plan_.noise_bytes : 0; }

 private:
  FaultPlan plan_;
  SeededBits drops_;
  SeededBits flips_;
  SeededBits noise_;
  SeededBits stalls_;
  SeededBits jitter_;
  SeededBits hangups_;
  SeededBits parities_;
  SeededBits framings_;
  std::uint64_t drop_threshold_, flip_threshold_, noise_threshold_, stall_threshold_, hangup_threshold_,
      parity_threshold_, framing_threshold_;
  bool drop_always_, flip_always_, noise_always_, stall_always_, hangup_always_, parity_always_, framing_always_;
  std::uint64_t bytes_seen_ = 0;
};

}  // namespace movri

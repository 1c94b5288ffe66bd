#pragma once
// A seeded fault that struck a direction, as its traffic monitor keeps it:
// an entry among the chunks, in the order things happened, just before the
// chunk it struck. seed: the seed of the faults in force (value), recorded
// once at the start of each recording; drop, flip and noise: count bytes
// left out, turned or put in, in the chunk whose first byte was byte value
// of the direction's stream; stall and delay: the chunk waited value ms;
// hangup: the receiving side was hung up, its line down value ms (the chunk
// lost with it).
// parity and framing: byte value of the stream (count 1) was received with
// that error.
//
// The ring keeps one as an entry of fault_event_size bytes (see encode).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace movri {

enum class FaultKind : std::uint8_t { seed, drop, flip, noise, stall, delay, hangup, parity, framing };

struct FaultEvent {
  FaultKind kind = FaultKind::seed;
  std::uint32_t count = 0;
  std::uint64_t value = 0;

  bool operator==(const FaultEvent&) const = default;
};

inline constexpr std::size_t fault_event_size = 13;

// Little-endian: kind, count, value.
std::array<char, fault_event_size> encode(const FaultEvent& event);
std::optional<FaultEvent> decode_fault_event(std::string_view bytes);

// "seed", "drop", "flip", "noise", "stall", "delay", "parity", "framing".
std::string_view fault_kind_name(FaultKind kind);
// In words, for a text capture: "seed 7", "dropped 3 bytes of the chunk from byte 120",
// "stalled 200 ms", "delayed 50 ms", "hung up, the line down for 500 ms",
// "parity error in byte 120", "framing error in byte 7".
std::string fault_event_text(const FaultEvent& event);

}  // namespace movri

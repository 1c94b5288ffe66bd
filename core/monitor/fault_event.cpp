/*
 * Converts fault events to and from a fixed 13-byte form, and into words for people. encode and
 * decode_fault_event must agree on the layout: kind in byte 0, count in bytes 1 to 4, value in
 * bytes 5 to 12. The meaning of value depends on the kind, which fault_event_text sorts out.
 */
#include "core/monitor/fault_event.h"

namespace movri {

std::array<char, fault_event_size> encode(const FaultEvent& event) {
  std::array<char, fault_event_size> bytes{};
  bytes[0] = static_cast<char>(event.kind);
  // Shifting instead of copying memory keeps the layout the same on any machine: a count of
  // 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<char>((event.count >> (8 * i)) & 0xff);
  for (int i = 0; i < 8; ++i) bytes[5 + i] = static_cast<char>((event.value >> (8 * i)) & 0xff);
  return bytes;
}

std::optional<FaultEvent> decode_fault_event(std::string_view bytes) {
  // The kind byte is compared as unsigned, so 0x80 and above cannot pass as negative numbers. The
  // bound relies on framing being the last enumerator; a kind added after it would be rejected
  // here.
  if (bytes.size() != fault_event_size || static_cast<unsigned char>(bytes[0]) > static_cast<int>(FaultKind::framing))
    return std::nullopt;
  FaultEvent event;
  event.kind = static_cast<FaultKind>(bytes[0]);
  // Each byte is widened before the shift, without sign extension, so high bytes do not spill into
  // the others. The OR relies on the fields starting at zero.
  for (int i = 0; i < 4; ++i) event.count |= std::uint32_t{static_cast<unsigned char>(bytes[1 + i])} << (8 * i);
  for (int i = 0; i < 8; ++i) event.value |= std::uint64_t{static_cast<unsigned char>(bytes[5 + i])} << (8 * i);
  return event;
}

std::string_view fault_kind_name(FaultKind kind) {
  switch (kind) {
    case FaultKind::seed: return "seed";
    case FaultKind::drop: return "drop";
    case FaultKind::flip: return "flip";
    case FaultKind::noise: return "noise";
    case FaultKind::stall: return "stall";
    case FaultKind::delay: return "delay";
    case FaultKind::hangup: return "hangup";
    case FaultKind::parity: return "parity";
    case FaultKind::framing: return "framing";
  }
  // Reached only by a value that is no enumerator.
  return "seed";
}

std::string fault_event_text(const FaultEvent& event) {
  std::string count = std::to_string(event.count) + (event.count == 1 ? " byte" : " bytes");
  // Built for every event but used only by the kinds whose value is a position in the stream.
  std::string chunk = " of the chunk from byte " + std::to_string(event.value);
  switch (event.kind) {
    case FaultKind::seed: return "seed " + std::to_string(event.value);
    case FaultKind::drop: return "dropped " + count + chunk;
    case FaultKind::flip: return "flipped a bit in " + count + chunk;
    case FaultKind::noise: return "put in " + count + " of noise in the chunk from byte " + std::to_string(event.value);
    case FaultKind::stall: return "stalled " + std::to_string(event.value) + " ms";
    case FaultKind::delay: return "delayed " + std::to_string(event.value) + " ms";
    case FaultKind::hangup: return "hung up, the line down for " + std::to_string(event.value) + " ms";
    case FaultKind::parity: return "parity error in byte " + std::to_string(event.value);
    case FaultKind::framing: return "framing error in byte " + std::to_string(event.value);
  }
  return {};
}

}  // namespace movri

#include "core/bridge/pacer.h"

#include <algorithm>

namespace movri {

std::chrono::nanoseconds LineRate::time_for(std::size_t count) const {
  // At most 8 192 bytes of 12 bits: the product stays far inside 64 bits.
  auto bits = static_cast<std::int64_t>(count) * bits_per_byte;
  return std::chrono::nanoseconds(bits * 1'000'000'000 / baud);
}

std::size_t LineRate::chunk_bytes(std::size_t max_bytes) const {
  auto bits = static_cast<std::uint64_t>(baud) * Pacer::slice.count() / 1000;
  return std::clamp<std::size_t>(bits / bits_per_byte, 1, max_bytes);
}

std::optional<LineRate> output_rate(const LineSettings& sender) {
  if (sender.baud_out == 0) return std::nullopt;
  return LineRate{sender.baud_out, bits_per_byte(sender)};
}

Pacer::Clock::time_point Pacer::due(std::size_t count, const LineRate& rate, Clock::time_point read_at,
                                    bool queued) {
  // A queued chunk goes out right after the previous one, unless this side
  // fell behind by more than it may make up for (the destination was full
  // for a while): the bytes it kept back then are not rushed through.
  Clock::time_point start = std::max(line_free_, queued ? read_at - catch_up : read_at);
  line_free_ = start + std::chrono::duration_cast<Clock::duration>(rate.time_for(count));
  return line_free_;
}

}  // namespace movri

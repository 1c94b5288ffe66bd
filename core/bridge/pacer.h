#pragma once
// The timing of one paced direction of a bridge: each chunk is handed on no
// sooner than a serial line at the sending side's settings would have carried
// its last byte, and the chunks are small enough that the sender keeps its
// back-pressure (its bytes stay in its own queue until the line could take them).

#include "core/pty/line_settings.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace movri {

// A line's pace: bits per second, and the bits each byte takes on it.
struct LineRate {
  std::uint32_t baud = 0;
  unsigned bits_per_byte = 10;

  // The time the line takes for count bytes, to the nanosecond.
  std::chrono::nanoseconds time_for(std::size_t count) const;
  // How many bytes one paced chunk holds: what the line carries in a slice,
  // at least one byte, at most max_bytes.
  std::size_t chunk_bytes(std::size_t max_bytes) const;
};

// The rate a sender's settings give its output, nothing at B0 (the program
// hung up its line: there is no rate to keep).
std::optional<LineRate> output_rate(const LineSettings& sender);

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  // About this much of the line's time goes into one chunk: at 9 600 baud
  // 9 bytes, at 4 000 000 baud 4 000; at most a hundred wake-ups a second
  // while the line is busy.
  static constexpr std::chrono::milliseconds slice{10};
  // How late a chunk may be handed on (a timer or the thread running late)
  // and have the following ones make up for it.
  static constexpr std::chrono::milliseconds catch_up{100};

  // The line is idle from now on.
  void restart(Clock::time_point now) { line_free_ = now; }

  // When a chunk of count bytes, read at read_at, is due. queued: the bytes
  // were read at once after the previous chunk went out, so the line has been
  // busy all along; otherwise they arrived on an idle line at read_at.
  Clock::time_point due(std::size_t count, const LineRate& rate, Clock::time_point read_at, bool queued);

 private:
  Clock::time_point line_free_{};
};

}  // namespace movri

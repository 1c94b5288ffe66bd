#pragma once
// The line events a change of a pair's modem lines makes, for its traffic
// monitor: per side, each output or RI that changed and each break it sent
// (the other side's brk count grew; a break begun and held is both).

#include "core/lines/modem_lines.h"
#include "core/monitor/traffic_ring.h"

#include <array>
#include <cstddef>

namespace movri {

struct SideLineEvent {
  TrafficDirection from = TrafficDirection::a_to_b;  // a_to_b: side A's event
  LineEvent event;
};

// At most a handful per change; filled in place, so a change allocates nothing.
struct LineEvents {
  std::array<SideLineEvent, 10> events{};
  std::size_t count = 0;
};

// Side A's events before side B's; for each, DTR, RTS, break held, RI, then the breaks sent.
LineEvents line_events(const ModemLines& before, const ModemLines& after);

}  // namespace movri

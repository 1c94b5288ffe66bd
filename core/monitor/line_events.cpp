/*
 * Turns two snapshots of a pair's modem lines into a list of events in a fixed order, one per
 * changed level and one per counted break.
 */
#include "core/monitor/line_events.h"

namespace movri {

LineEvents line_events(const ModemLines& before, const ModemLines& after) {
  LineEvents made;
  auto add = [&made](TrafficDirection from, LineEventKind kind, bool on) {
    // Events past the tenth are left out, so a large jump in a break count cannot write beyond the
    // array.
    if (made.count < made.events.size()) made.events[made.count++] = {from, {kind, on}};
  };
  for (LineSide side : {LineSide::a, LineSide::b}) {
    TrafficDirection from = side == LineSide::a ? TrafficDirection::a_to_b : TrafficDirection::b_to_a;
    const SideLines& was = before[side];
    const SideLines& is = after[side];
    if (was.dtr != is.dtr) add(from, LineEventKind::dtr, is.dtr);
    if (was.rts != is.rts) add(from, LineEventKind::rts, is.rts);
    if (was.brk != is.brk) add(from, LineEventKind::break_held, is.brk);
    if (was.ri != is.ri) add(from, LineEventKind::ri, is.ri);
    // Breaks are counted at the receiver: side B's count going from 3 to 5 makes two events from
    // side A.
    std::uint32_t received = after[other_side(side)].counts.brk - before[other_side(side)].counts.brk;
    for (std::uint32_t count = 0; count < received; ++count) add(from, LineEventKind::break_sent, true);
  }
  return made;
}

}  // namespace movri

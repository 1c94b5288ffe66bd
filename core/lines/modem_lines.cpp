/*
 * Computes new line states from old ones: each with_ function changes its own copy and returns it,
 * and the counts it raises are what changed_inputs later compares.
 */
#include "core/lines/modem_lines.h"

#include <sys/ioctl.h>

namespace movri {

int modem_bits(const ModemLines& lines, LineSide side) {
  const SideLines& own = lines[side];
  const SideLines& other = lines[other_side(side)];
  int bits = 0;
  if (own.dtr) bits |= TIOCM_DTR;
  if (own.rts) bits |= TIOCM_RTS;
  if (other.rts) bits |= TIOCM_CTS;
  if (other.dtr) bits |= TIOCM_DSR | TIOCM_CAR;
  if (own.ri) bits |= TIOCM_RNG;
  return bits;
}

ModemLines with_outputs(ModemLines lines, LineSide side, int bits) {
  SideLines& own = lines[side];
  LineCounts& far = lines[other_side(side)].counts;
  bool dtr = (bits & TIOCM_DTR) != 0;
  bool rts = (bits & TIOCM_RTS) != 0;
  // Compared before own is overwritten, so repeating a level counts nothing; one DTR change adds 1
  // to both dsr and dcd, which share that wire.
  if (dtr != own.dtr) {
    ++far.dsr;
    ++far.dcd;
  }
  if (rts != own.rts) ++far.cts;
  own.dtr = dtr;
  own.rts = rts;
  return lines;
}

ModemLines with_ring(ModemLines lines, LineSide side, bool ri) {
  SideLines& own = lines[side];
  if (own.ri != ri) ++own.counts.rng;
  own.ri = ri;
  return lines;
}

ModemLines with_break_sent(ModemLines lines, LineSide side) {
  ++lines[other_side(side)].counts.brk;
  return lines;
}

// Compares counts, not levels: a CTS that rose and fell again, from 4 to 6, still shows as
// changed.
int changed_inputs(const LineCounts& before, const LineCounts& now, int mask) {
  int changed = 0;
  if ((mask & TIOCM_RNG) && before.rng != now.rng) changed |= TIOCM_RNG;
  if ((mask & TIOCM_DSR) && before.dsr != now.dsr) changed |= TIOCM_DSR;
  if ((mask & TIOCM_CD) && before.dcd != now.dcd) changed |= TIOCM_CD;
  if ((mask & TIOCM_CTS) && before.cts != now.cts) changed |= TIOCM_CTS;
  return changed;
}

}  // namespace movri

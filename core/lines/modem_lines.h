#pragma once
// The modem lines of a pair's two sides, wired as a null-modem cable: each
// side's outputs (DTR, RTS, break) are set by its program or by the user,
// and become the other side's inputs (CTS from its RTS, DSR and DCD from its
// DTR). RI has no wire: only the user rings. Pure values: whoever holds them
// decides when they change (see pair_lines.h).

#include <array>
#include <cstdint>

namespace movri {

enum class LineSide { a = 0, b = 1 };

inline LineSide other_side(LineSide side) { return side == LineSide::a ? LineSide::b : LineSide::a; }
inline std::size_t index_of(LineSide side) { return static_cast<std::size_t>(side); }

// What TIOCGICOUNT reports: how often each input changed, breaks received and
// the error counts (a pseudo-terminal has no framing, parity or overrun
// errors, so those stay 0).
struct LineCounts {
  std::uint32_t cts = 0, dsr = 0, rng = 0, dcd = 0, rx = 0, tx = 0;
  std::uint32_t frame = 0, overrun = 0, parity = 0, brk = 0, buf_overrun = 0;

  bool operator==(const LineCounts&) const = default;
};

struct SideLines {
  bool dtr = false;
  bool rts = false;
  bool brk = false;  // the side holds a break on its line (TIOCSBRK until TIOCCBRK)
  bool ri = false;   // rung by the user at this side
  bool driven = false;  // a supervised program set this side's DTR or RTS: the user leaves them to it
  LineCounts counts;

  bool operator==(const SideLines&) const = default;
};

struct ModemLines {
  std::array<SideLines, 2> sides;

  SideLines& operator[](LineSide side) { return sides[index_of(side)]; }
  const SideLines& operator[](LineSide side) const { return sides[index_of(side)]; }
  bool operator==(const ModemLines&) const = default;
};

// The TIOCM_* bits a program at side reads with TIOCMGET.
int modem_bits(const ModemLines& lines, LineSide side);

// The lines after the program at side set its outputs to bits (TIOCMSET;
// TIOCMBIS and TIOCMBIC come to this with the bits they leave). Only DTR and
// RTS are outputs; the other side's input counts grow for each change.
ModemLines with_outputs(ModemLines lines, LineSide side, int bits);

// The lines after the user set side's RI; its rng count grows on a change.
ModemLines with_ring(ModemLines lines, LineSide side, bool ri);

// The lines after side sent a break (or began one): the other side's brk count grows.
ModemLines with_break_sent(ModemLines lines, LineSide side);

// The TIOCM_RNG, TIOCM_DSR, TIOCM_CD and TIOCM_CTS bits of mask whose counts
// differ between before and now: a TIOCMIWAIT for mask wakes when this is not 0,
// as the kernel's serial core compares its counts.
int changed_inputs(const LineCounts& before, const LineCounts& now, int mask);

}  // namespace movri

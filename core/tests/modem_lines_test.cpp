// The null-modem wiring of a pair's lines, their counts, what wakes a
// TIOCMIWAIT, and the frame a pseudo-terminal does not keep: tables of cases.
#include "core/lines/line_frame.h"
#include "core/lines/modem_lines.h"
#include "core/lines/pair_lines.h"

#include <gtest/gtest.h>

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace movri {
namespace {

// Lines cross as in a null-modem cable: DTR raised at one side reads as DSR and CAR together at
// the other, and RTS reads as CTS. Each side also reads back its own two outputs.
TEST(ModemLinesTest, EachSideReadsTheOtherSidesOutputsAsItsInputs) {
  struct Case {
    bool a_dtr, a_rts, b_dtr, b_rts, a_ri;
    int bits_a, bits_b;
  };
  // The third and fourth rows drive one side at a time, so wiring that worked in one direction
  // only would fail. In the last row everything is raised, and the two results differ by TIOCM_RNG
  // alone.
  const Case cases[] = {
      {false, false, false, false, false, 0, 0},
      {true, false, false, false, false, TIOCM_DTR, TIOCM_DSR | TIOCM_CAR},
      {false, true, false, false, false, TIOCM_RTS, TIOCM_CTS},
      {false, false, true, true, false, TIOCM_DSR | TIOCM_CAR | TIOCM_CTS, TIOCM_DTR | TIOCM_RTS},
      {true, true, true, true, true, TIOCM_DTR | TIOCM_RTS | TIOCM_DSR | TIOCM_CAR | TIOCM_CTS | TIOCM_RNG,
       TIOCM_DTR | TIOCM_RTS | TIOCM_DSR | TIOCM_CAR | TIOCM_CTS},
  };
  for (const Case& c : cases) {
    ModemLines lines;
    lines[LineSide::a].dtr = c.a_dtr;
    lines[LineSide::a].rts = c.a_rts;
    lines[LineSide::b].dtr = c.b_dtr;
    lines[LineSide::b].rts = c.b_rts;
    lines[LineSide::a].ri = c.a_ri;  // RI has no wire: only the side rung reads it
    EXPECT_EQ(modem_bits(lines, LineSide::a), c.bits_a);
    EXPECT_EQ(modem_bits(lines, LineSide::b), c.bits_b);
  }
}

// A level set at A is counted at B, the side where it arrives as an input. DTR moves two counts
// there, dsr and dcd, because it feeds both lines.
TEST(ModemLinesTest, OutputsChangeOnlyDtrAndRtsAndCountAtTheOtherSide) {
  struct Case {
    int bits;
    bool dtr, rts;
    LineCounts far;  // B's counts after A, from nothing raised, set bits
  };
  // The last row also passes CTS, RNG and CAR, which are inputs: they must be ignored, so B's rng
  // stays 0 although TIOCM_RNG was in the bits.
  const Case cases[] = {
      {0, false, false, {}},
      {TIOCM_DTR, true, false, {.dsr = 1, .dcd = 1}},
      {TIOCM_RTS, false, true, {.cts = 1}},
      {TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_RNG | TIOCM_CAR, true, true, {.cts = 1, .dsr = 1, .dcd = 1}},
  };
  for (const Case& c : cases) {
    ModemLines lines = with_outputs(ModemLines{}, LineSide::a, c.bits);
    EXPECT_EQ(lines[LineSide::a].dtr, c.dtr) << c.bits;
    EXPECT_EQ(lines[LineSide::a].rts, c.rts) << c.bits;
    EXPECT_EQ(lines[LineSide::b].counts, c.far) << c.bits;
    EXPECT_EQ(lines[LineSide::a].counts, LineCounts{}) << c.bits;
    // The same bits again change nothing.
    EXPECT_EQ(with_outputs(lines, LineSide::a, c.bits), lines) << c.bits;
  }
}

// Both edges of RI count: raising it gives 1, raising it again adds nothing, dropping it gives 2.
// A break is counted at the receiving side, not at the sender.
TEST(ModemLinesTest, RingAndBreakCountWhereTheyArrive) {
  ModemLines rung = with_ring(ModemLines{}, LineSide::b, true);
  EXPECT_EQ(rung[LineSide::b].counts.rng, 1u);
  EXPECT_EQ(with_ring(rung, LineSide::b, true), rung);
  EXPECT_EQ(with_ring(rung, LineSide::b, false)[LineSide::b].counts.rng, 2u);
  ModemLines broke = with_break_sent(ModemLines{}, LineSide::a);
  EXPECT_EQ(broke[LineSide::b].counts.brk, 1u);
  EXPECT_EQ(broke[LineSide::a].counts.brk, 0u);
}

// Counts are compared, not levels, and the mask then filters the result. With rng at 2 the line
// has risen and dropped again, yet the wait still reports it.
TEST(ModemLinesTest, AWaitWakesOnlyForTheLinesItAskedFor) {
  struct Case {
    LineCounts now;
    int mask;
    int changed;
  };
  const Case cases[] = {
      {{}, TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG, 0},
      {{.cts = 1}, TIOCM_CTS, TIOCM_CTS},
      {{.cts = 1}, TIOCM_DSR | TIOCM_CD, 0},
      {{.dsr = 1, .dcd = 1}, TIOCM_CD, TIOCM_CD},
      {{.rng = 2}, TIOCM_RNG | TIOCM_CTS, TIOCM_RNG},
      {{.brk = 1}, TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG, 0},  // a break is no modem line
  };
  for (const Case& c : cases) EXPECT_EQ(changed_inputs(LineCounts{}, c.now, c.mask), c.changed) << c.mask;
}

TEST(LineFrameTest, ThePtyGetsEightBitsWithoutParityAndTheProgramReadsBackItsFrame) {
  struct Case {
    unsigned cflag;
    unsigned mask;
  };
  const Case cases[] = {
      {CS8 | CREAD | B9600, 0xff},
      {CS7 | PARENB | CREAD | B9600, 0x7f},
      {CS6 | PARENB | PARODD | CSTOPB, 0x3f},
      {CS5 | PARENB | CMSPAR, 0x1f},
  };
  for (const Case& c : cases) {
    unsigned on_pty = cflag_for_pty(c.cflag);
    // Whatever size and parity the program chose, the pseudo-terminal must see plain CS8, with all
    // three parity flags cleared.
    EXPECT_EQ(on_pty & (CSIZE | PARENB | PARODD | CMSPAR), unsigned(CS8)) << std::hex << c.cflag;
    // Everything outside size and parity, such as CSTOPB, CREAD and the speed, has to pass through
    // untouched.
    EXPECT_EQ(on_pty & ~(CSIZE | PARENB | PARODD | CMSPAR), c.cflag & ~(CSIZE | PARENB | PARODD | CMSPAR));
    // The kernel answers its CS8; the program reads what it set.
    EXPECT_EQ(cflag_as_set(on_pty, c.cflag), c.cflag) << std::hex << c.cflag;
    // The mask covers data bits only: CS7 with PARENB gives 0x7f, so the parity bit is not part of
    // it.
    EXPECT_EQ(data_mask(c.cflag), c.mask) << std::hex << c.cflag;
  }
}

// The second change returns a state equal to the current one, so the listener is told once, not
// twice.
TEST(PairLinesTest, TellsItsListenerOfChangesOnly) {
  PairLines lines;
  int told = 0;
  lines.listener().set([&told] { ++told; });
  lines.change([](ModemLines m) { return with_outputs(m, LineSide::a, TIOCM_DTR); });
  lines.change([](ModemLines m) { return with_outputs(m, LineSide::a, TIOCM_DTR); });
  EXPECT_EQ(told, 1);
  EXPECT_EQ(modem_bits(lines.modem(), LineSide::b), TIOCM_DSR | TIOCM_CAR);
  EXPECT_EQ(lines.data_mask(LineSide::a), 0xff);
  // A frame belongs to one side: A drops to seven bits while B keeps the 0xff it had before any
  // frame was set.
  lines.set_frame(LineSide::a, CS7 | PARENB);
  EXPECT_EQ(lines.data_mask(LineSide::a), 0x7f);
  EXPECT_EQ(lines.data_mask(LineSide::b), 0xff);
  EXPECT_EQ(lines.frame(LineSide::a), std::optional<std::uint32_t>(CS7 | PARENB));
}

}  // namespace
}  // namespace movri

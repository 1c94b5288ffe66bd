#pragma once
// The receiving side of a direction, as the seeded parity and framing
// errors need it: its frame (a UART without parity has no parity errors),
// its input flags (how it takes a flagged byte, see flagged_byte.h), and a
// way to let a mark through as it stands.
//
// A master cannot flag a byte, and with PARMRK the line discipline doubles
// every \377 written to it, so a mark goes in with PARMRK off, and it is
// on again once the discipline has taken the mark. The discipline takes
// bytes on a worker of its own, a moment after they were written: whether
// it has taken them is looked at (taken()), never waited for, so that the
// bridge thread goes on with its other pairs meanwhile.

#include "base/unique_fd.h"
#include "core/lines/pair_lines.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace movri {

class MarkingReceiver {
 public:
  // slave: the pair's own slave of side. The receiver keeps a copy of the
  // descriptor (shared by its copies): a filter let go after its pair still
  // puts PARMRK back on the right terminal, never on a number reused since.
  MarkingReceiver(int slave, std::shared_ptr<const PairLines> lines, LineSide side);
  // The same, sharing the pair's own descriptor: whatever terminal the pair
  // puts under that number (a side hung up gets a fresh one) is the one the
  // receiver reads and marks.
  MarkingReceiver(std::shared_ptr<const UniqueFd> slave, std::shared_ptr<const PairLines> lines, LineSide side);

  // The frame its program set has parity (none set: the terminal's 8N1).
  bool checks_parity() const;
  // Its c_iflag now, unless it cannot be read.
  std::optional<std::uint32_t> input_flags() const;
  // PARMRK off while marks go in, then back as the program set it.
  void marks_as_they_stand();
  void marks_doubled_again();
  // Remembers how much waits to be read now, before bytes that the line
  // discipline will make `grows` bytes of are written.
  void expect(std::size_t grows);
  // And these, written after them, will grow it by so much more.
  void expect_more(std::size_t grows) { grows_ += grows; }
  // The discipline has taken what expect() announced (or the reader has
  // taken everything, which nothing is then left to make it take).
  bool taken() const;

 private:
  std::shared_ptr<const UniqueFd> slave_;
  std::shared_ptr<const PairLines> lines_;
  LineSide side_;
  std::optional<std::uint32_t> set_iflag_;  // while PARMRK is off: what to put back
  int waiting_before_ = 0;
  std::size_t grows_ = 0;
};

}  // namespace movri

#pragma once
// Where a supervised program's line operations go when its pair lives in
// another process (the service): its DTR and RTS, the frame it set and the
// breaks it sends. The pair's PairLines is then a copy of the other
// process's lines, which the forwarder keeps current.

#include "core/lines/modem_lines.h"

#include <cstdint>
#include <string>

namespace movri {

class LineForwarder {
 public:
  virtual ~LineForwarder() = default;
  // The program at side set its DTR and RTS to these TIOCM_* bits.
  virtual void outputs_set(LineSide side, int bits) = 0;
  // The program at side set this c_cflag (frame bits and all).
  virtual void frame_set(LineSide side, std::uint32_t cflag) = 0;
  // The program at side sent a break.
  virtual void break_sent(LineSide side) = 0;
  // The program on link (empty: the side's own link; else a tap's id) is
  // about to change side's DTR or RTS: granted when it may (it owns them
  // now); busy while another link's program owns them; discarded for a
  // read-only tap, whose changes, as its writes, go nowhere.
  enum class Claim { granted, busy, discarded };
  virtual Claim claim_outputs(LineSide, const std::string& /*link*/) { return Claim::granted; }
};

}  // namespace movri

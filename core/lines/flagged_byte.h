#pragma once
// How a Linux line discipline delivers a byte that its UART received with a
// parity or a framing error, by the receiver's c_iflag: with INPCK off the
// error is not looked for and the byte comes as any other; with INPCK,
// IGNPAR drops it, PARMRK marks it as \377 \0 byte (the byte itself never
// doubled), and otherwise it reads as one NUL.

#include <cstdint>

namespace movri {

enum class FlaggedDelivery {
  as_is,    // the byte, as an ordinary one (a \377 doubled under PARMRK)
  nothing,  // left out
  nul,      // a NUL in its place
  marked,   // \377 \0 and the byte, which only PARMRK switched off lets through as such
};

FlaggedDelivery flagged_delivery(std::uint32_t iflag);

}  // namespace movri

#include "core/lines/flagged_byte.h"

// The kernel's termios flags; <termios.h> would clash with them elsewhere.
#include <asm/termbits.h>

namespace movri {

FlaggedDelivery flagged_delivery(std::uint32_t iflag) {
  if (!(iflag & INPCK)) return FlaggedDelivery::as_is;
  if (iflag & IGNPAR) return FlaggedDelivery::nothing;
  if (iflag & PARMRK) return FlaggedDelivery::marked;
  return FlaggedDelivery::nul;
}

}  // namespace movri

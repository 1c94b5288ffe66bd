/*
 * Splits c_cflag by one mask, so that what goes to the terminal and what is kept aside never
 * overlap.
 */
#include "core/lines/line_frame.h"

#include <asm/termbits.h>

namespace movri {

namespace {
constexpr std::uint32_t frame_mask = CSIZE | PARENB | PARODD | CMSPAR;
}

std::uint32_t frame_bits(std::uint32_t cflag) { return cflag & frame_mask; }

std::uint32_t cflag_for_pty(std::uint32_t cflag) { return (cflag & ~frame_mask) | CS8; }

// With CS7 and PARENB kept and CS8 from the kernel, this gives CS7, PARENB and the kernel's
// CSTOPB.
std::uint32_t cflag_as_set(std::uint32_t kernel_cflag, std::uint32_t kept_cflag) {
  return (kernel_cflag & ~frame_mask) | frame_bits(kept_cflag);
}

std::uint8_t data_mask(std::uint32_t cflag) {
  switch (cflag & CSIZE) {
    case CS5:
      return 0x1f;
    case CS6:
      return 0x3f;
    case CS7:
      return 0x7f;
    default:
      return 0xff;
  }
}

}  // namespace movri

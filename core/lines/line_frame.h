#pragma once
// A character frame as a program asked for it in c_cflag: data bits, parity,
// stop bits. A Linux pseudo-terminal keeps none of the data bits and parity
// (its driver forces CS8 without parity on every change, and refuses CS7 or
// PARENB outright on some kernels), so the supervisor sets on the terminal
// only what it takes and keeps the frame itself, to answer TCGETS with what
// the program set and to carry only the data bits across.

#include <cstdint>

namespace movri {

// The c_cflag bits the pseudo-terminal does not keep: CSIZE, PARENB, PARODD, CMSPAR.
std::uint32_t frame_bits(std::uint32_t cflag);

// What to set on the pseudo-terminal for a program's c_cflag: 8 data bits,
// no parity, the rest as asked.
std::uint32_t cflag_for_pty(std::uint32_t cflag);

// The terminal's c_cflag as the program reads it back: the kernel's, with
// the kept frame bits in place of its own.
std::uint32_t cflag_as_set(std::uint32_t kernel_cflag, std::uint32_t kept_cflag);

// The bits of a byte that cross a line with this frame: 0x1f for 5 data
// bits up to 0xff for 8.
std::uint8_t data_mask(std::uint32_t cflag);

}  // namespace movri

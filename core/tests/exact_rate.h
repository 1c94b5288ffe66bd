#pragma once
// Sets a terminal's rate in both directions to any number of baud, as a
// program does with BOTHER (the Bxxx constants stop at 4 000 000).

#include <cstdint>

namespace movri::testing {

// False when the system refuses the rate.
bool set_exact_rate(int fd, std::uint32_t baud);

}  // namespace movri::testing

#pragma once
// Where a pseudo-terminal cuts one write of its program. The kernel hands a
// write to the master in parts of kernel_part bytes, and the master's reader
// sees at most reader_room bytes at a time; a read that stopped at one of
// those limits may be the first part of a write whose rest is still on its
// way (its writer, or the kernel's worker that moves the parts, was not run
// yet), while a read that stopped anywhere else ended with a write.

#include <chrono>
#include <cstddef>

namespace movri {

inline constexpr std::size_t kernel_part = 2048;
inline constexpr std::size_t reader_room = 4095;

inline constexpr bool write_may_continue(std::size_t last_read) {
  return last_read == reader_room || (last_read > 0 && last_read % kernel_part == 0);
}

// How long a tap waits for more before sending what it gathered: a write cut
// at a kernel limit gets long enough for a loaded machine to run its writer
// again; any other end of a read is a write's own end, so a short pause only
// collects the writes that came together.
inline constexpr std::chrono::milliseconds gather_wait(std::size_t last_read) {
  return write_may_continue(last_read) ? std::chrono::milliseconds{100} : std::chrono::milliseconds{5};
}

}  // namespace movri

#pragma once
// What became of bytes sent into a pair by hand. A side whose program (or
// server) does not take them keeps at most most_waiting_sent_bytes waiting:
// more is refused, not held without end.

#include <cstddef>

namespace movri {

enum class SendOutcome { queued, backlog_full, gone };

inline constexpr std::size_t most_waiting_sent_bytes = std::size_t{1} << 20;

}  // namespace movri

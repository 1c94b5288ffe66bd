#pragma once
// How soon a side that reports end of file or EIO is read again, and a full
// side written again: the pair holds the slave open, so these come from a
// program's hangup in passing, and nothing announces when it is over.

#include <chrono>

namespace movri {

inline constexpr std::chrono::milliseconds hangup_retry{50};

}  // namespace movri

#pragma once
// A server that vanishes without a word (its machine off, the network path
// cut) sends no end of file: TCP would keep the connection for many minutes,
// queueing what the program writes. Keepalive probes while nothing moves, and
// a limit on how long sent data may stay unacknowledged, end it within
// dead_peer_limit instead.

#include <chrono>

namespace movri {

inline constexpr std::chrono::seconds dead_peer_limit{25};

// Sets both on a connected TCP socket; false when the system refused one.
bool notice_dead_peer(int socket);

}  // namespace movri

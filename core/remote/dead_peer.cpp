#include "core/remote/dead_peer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace movri {

namespace {

// Probes after 10 s of silence, then every 5 s; the third unanswered one ends it.
constexpr int idle_seconds = 10, probe_interval_seconds = 5, probes = 3;
static_assert(idle_seconds + probe_interval_seconds * probes == dead_peer_limit.count());

bool set(int socket, int level, int name, int value) {
  return ::setsockopt(socket, level, name, &value, sizeof value) == 0;
}

}  // namespace

bool notice_dead_peer(int socket) {
  bool ok = set(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
  ok = set(socket, IPPROTO_TCP, TCP_KEEPIDLE, idle_seconds) && ok;
  ok = set(socket, IPPROTO_TCP, TCP_KEEPINTVL, probe_interval_seconds) && ok;
  ok = set(socket, IPPROTO_TCP, TCP_KEEPCNT, probes) && ok;
  // While data waits for its acknowledgement no probe is sent: this limit
  // covers that case.
  constexpr int unacknowledged_ms = static_cast<int>(dead_peer_limit.count() * 1000);
  ok = set(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, unacknowledged_ms) && ok;
  return ok;
}

}  // namespace movri

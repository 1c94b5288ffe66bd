#pragma once
// When a remote pair's connection tries again, and when a try counts as made,
// as a function of the moments it is told; it reads no clock and owns no
// timer, so the same figures hold whatever runs them (the connection's
// timers, or a test stepping through the hours in microseconds).
//
// A lost connection is tried again after the first pause, then after twice
// the last one, up to the last pause; the pauses start over only after a
// connection has stayed up for stays_up, so a server that accepts and closes
// at once is not hammered. A try counts as made once the server has kept it
// for the settling time.

#include "core/remote/remote_times.h"

#include <chrono>
#include <optional>

namespace movri {

class ReconnectPolicy {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ReconnectPolicy(const RemoteTimes& times);

  // The moment a try accepted at accepted_at has settled into a connection.
  Clock::time_point settles_at(Clock::time_point accepted_at) const { return accepted_at + times_.settling; }
  // The connection settled at now: it has been up since.
  void connected(Clock::time_point now) { up_since_ = now; }
  // The connection (or the try) was lost at now: when the next try is due.
  Clock::time_point lost(Clock::time_point now);
  // The user asked for a try at once: the pauses start over.
  void start_over() { pause_ = times_.first_backoff; }

 private:
  RemoteTimes times_;
  std::chrono::milliseconds pause_;              // the next pause
  std::optional<Clock::time_point> up_since_;    // of the connection, while there is one
};

}  // namespace movri

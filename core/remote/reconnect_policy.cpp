/*
 * Turns each loss into a retry time and doubles the pause for the next.
 */
#include "core/remote/reconnect_policy.h"

#include <algorithm>

namespace movri {

ReconnectPolicy::ReconnectPolicy(const RemoteTimes& times) : times_(times), pause_(times.first_backoff) {}

ReconnectPolicy::Clock::time_point ReconnectPolicy::lost(Clock::time_point now) {
  if (up_since_ && now - *up_since_ >= times_.stays_up) pause_ = times_.first_backoff;
  // Otherwise a later failed try would count the old uptime and reset the pause.
  up_since_.reset();
  auto due = now + pause_;
  pause_ = std::min(pause_ * 2, times_.last_backoff);
  return due;
}

}  // namespace movri

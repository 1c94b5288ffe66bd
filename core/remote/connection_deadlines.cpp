#include "core/remote/connection_deadlines.h"

namespace movri {

ConnectionDeadlines::ConnectionDeadlines(const RemoteTimes& times) : times_(times), policy_(times) {}

bool ConnectionDeadlines::live(unsigned number, ConnectionState state) const {
  return state != ConnectionState::stopped && state != ConnectionState::failed && number == try_number_;
}

ConnectionDeadlines::Clock::time_point ConnectionDeadlines::try_begins(Clock::time_point now) {
  ++try_number_;
  accepted_at_.reset();
  waiting_ = Waiting::try_deadline;
  return now + times_.attempt_limit;
}

ConnectionDeadlines::Clock::time_point ConnectionDeadlines::settling() {
  waiting_ = Waiting::settling;
  // A try is accepted before it settles; without the moment, it settles at once.
  return accepted_at_ ? policy_.settles_at(*accepted_at_) : Clock::time_point{};
}

ConnectionDeadlines::Clock::time_point ConnectionDeadlines::connected(Clock::time_point now) {
  waiting_ = Waiting::nothing;
  policy_.connected(now);
  return next_look(now);
}

ConnectionDeadlines::Clock::time_point ConnectionDeadlines::lost(Clock::time_point now) {
  ++try_number_;
  watching_stall_ = false;
  waiting_ = Waiting::pause;
  return policy_.lost(now);
}

void ConnectionDeadlines::ended() {
  ++try_number_;
  watching_stall_ = false;
  waiting_ = Waiting::nothing;
}

ConnectionDeadlines::Due ConnectionDeadlines::attempt_fired(unsigned number, ConnectionState state) const {
  if (!live(number, state)) return Due::nothing;
  switch (waiting_) {
    case Waiting::try_deadline:
      // Accepted (and negotiated) in time, the try waits for its settling instead.
      if (state == ConnectionState::looking_up || state == ConnectionState::connecting ||
          state == ConnectionState::negotiating)
        return Due::give_up;
      return Due::nothing;
    case Waiting::settling:
      return state == ConnectionState::settling ? Due::connect : Due::nothing;
    case Waiting::pause:
      return Due::try_again;
    case Waiting::nothing:
      return Due::nothing;
  }
  return Due::nothing;
}

std::optional<ConnectionDeadlines::Clock::time_point> ConnectionDeadlines::watch_stall(Clock::time_point now) {
  if (watching_stall_) return std::nullopt;
  watching_stall_ = true;
  return now + times_.longest_stall;
}

bool ConnectionDeadlines::stop_watching_stall() {
  bool was = watching_stall_;
  watching_stall_ = false;
  return was;
}

ConnectionDeadlines::Due ConnectionDeadlines::stall_fired(unsigned number, ConnectionState state, bool still_stalls) {
  if (!live(number, state)) return Due::nothing;
  watching_stall_ = false;
  return still_stalls ? Due::drop_stalled : Due::nothing;
}

ConnectionDeadlines::Due ConnectionDeadlines::look_fired(unsigned number, ConnectionState state) const {
  if (!live(number, state) || state != ConnectionState::connected) return Due::nothing;
  return Due::look_at_settings;
}

}  // namespace movri

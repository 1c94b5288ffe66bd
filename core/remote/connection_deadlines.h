#pragma once
// The deadlines of a remote pair's connection and the number of its try, as
// a function of the moments and states it is told; it reads no clock and owns
// no timer. The connection arms its timers at the moments this returns and,
// when one fires, does what this says is due, so that every decision about
// time is the same whatever runs it (the system's timers, or a test stepping
// through fixed moments).
//
// Three timers: the attempt timer waits for the try's deadline (the attempt
// limit from its start, for the lookup, the connect and the telnet answer),
// then for its settling, or for the pause before the next try; the stall
// timer for how long the server may take nothing; the settings timer for the
// slow look at the program's settings. Each try has its own number: a timer
// armed for an earlier one, or after the connection ended, does nothing.

#include "core/remote/connection_state.h"
#include "core/remote/reconnect_policy.h"
#include "core/remote/remote_times.h"

#include <chrono>
#include <optional>

namespace movri {

class ConnectionDeadlines {
 public:
  using Clock = std::chrono::steady_clock;

  // What the connection does when a timer fires.
  enum class Due {
    nothing,
    give_up,            // the try took longer than the attempt limit
    connect,            // the try has settled into a connection
    try_again,          // the pause is over
    drop_stalled,       // the server took nothing for the longest stall
    look_at_settings,   // and look again at the returned moment (next_look)
  };

  explicit ConnectionDeadlines(const RemoteTimes& times);

  // The try under way (or the pause after it); timers armed for it carry it.
  unsigned try_number() const { return try_number_; }
  // Whether what was begun for try number still concerns the connection in state.
  bool live(unsigned number, ConnectionState state) const;

  // A try begins at now, with a new number: the attempt timer waits for its
  // deadline, the returned moment.
  Clock::time_point try_begins(Clock::time_point now);
  // The server accepted the try at now.
  void accepted(Clock::time_point now) { accepted_at_ = now; }
  // The try was accepted (and negotiated): the attempt timer waits instead
  // for its settling, the returned moment.
  Clock::time_point settling();
  // The try settled at now: the connection is up; the first look at the
  // settings is due at the returned moment.
  Clock::time_point connected(Clock::time_point now);
  // The connection (or the try) was lost at now: the attempt timer waits for
  // the next try, the returned moment; what the lost one began is void.
  Clock::time_point lost(Clock::time_point now);
  // There is no other try (the first decided, or the connection stopped):
  // whatever was begun is void.
  void ended();
  // The user asked for a try at once: the pauses start over.
  void start_over() { policy_.start_over(); }

  // The attempt timer armed for try number fired with the connection in state.
  Due attempt_fired(unsigned number, ConnectionState state) const;

  // The server is not read while too much waits for it, from now: the stall
  // timer is to wait until the returned moment, unless it already waits.
  std::optional<Clock::time_point> watch_stall(Clock::time_point now);
  // The server took some: whether the stall timer waited (and is to be cancelled).
  bool stop_watching_stall();
  // The stall timer armed for try number fired; still_stalls: as much as may
  // wait for the server still waits.
  Due stall_fired(unsigned number, ConnectionState state, bool still_stalls);

  // The next look at the settings after one at now.
  Clock::time_point next_look(Clock::time_point now) const { return now + times_.settings_look; }
  // The settings timer armed for try number fired.
  Due look_fired(unsigned number, ConnectionState state) const;

 private:
  enum class Waiting { nothing, try_deadline, settling, pause };  // the attempt timer's wait

  RemoteTimes times_;
  ReconnectPolicy policy_;
  unsigned try_number_ = 0;
  Waiting waiting_ = Waiting::nothing;
  std::optional<Clock::time_point> accepted_at_;  // of the try under way
  bool watching_stall_ = false;
};

}  // namespace movri

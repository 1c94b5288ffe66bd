/*
 * Plays scripted connection histories against ConnectionDeadlines with made-up times, so no timer
 * runs and nothing sleeps. Each case is a list of steps fed in order to one object; a step either
 * reports an event, and checks the moment a timer is to be armed for, or pretends that a timer
 * fired, and checks what is due. Later steps depend on what earlier ones left behind, such as the
 * length of the pause. The connection's state is not tracked here: a step that fires a timer has
 * to name it.
 */
#include "core/remote/connection_deadlines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace movri {
namespace {

using namespace std::chrono_literals;
using Clock = ConnectionDeadlines::Clock;
using Due = ConnectionDeadlines::Due;
using State = ConnectionState;

// What happens to a connection, each at a moment (ms after the start), and
// what the deadlines answer: the moment a timer is armed for, or what is due
// when one fires (armed with the try number of the latest arming, or, stale,
// of the one before).
struct Step {
  // Accept, end and retry_now check nothing themselves; their effect shows in the steps after
  // them. For the arming kinds an absent armed_for is an expectation too: the call must arm
  // nothing.
  enum Kind { begin, accept, settle, connect, lose, end, retry_now, attempt_fires, stale_attempt_fires,
              watch_stall, stall_fires, look_fires } kind;
  // When an attempt or stall timer fires, this moment serves only the trace, as those calls take
  // no time.
  std::chrono::milliseconds at = 0ms;
  State state = State::looking_up;  // the connection's, when a timer fires
  std::optional<std::chrono::milliseconds> armed_for = std::nullopt;  // the returned moment
  Due due = Due::nothing;
  // Read only by stall_fires; false stands for a server that took some bytes since the watch
  // began.
  bool still_stalls = true;
};

TEST(ConnectionDeadlines, ArmsEachTimerAtItsMomentAndSaysWhatIsDueWhenItFires) {
  struct Case {
    std::string label;
    std::vector<Step> steps;
  };
  using S = Step;
  // The pauses can be followed in the numbers: lost at 100 ms gives 1100 (one second), lost again
  // at 1200 gives 3200 (two). In the ten-second case the connection is up from 1500 to 11500,
  // exactly ten seconds, so the next pause is one second again and ends at 12500 instead of 13500.
  const std::vector<Case> cases = {
      {"a try still looking up at the attempt limit is given up",
       {{S::begin, 0ms, {}, 5s}, {S::attempt_fires, 5s, State::looking_up, {}, Due::give_up}}},
      {"a try still connecting or negotiating is given up too",
       {{S::begin, 0ms, {}, 5s}, {S::attempt_fires, 5s, State::connecting, {}, Due::give_up},
        {S::begin, 7s, {}, 12s}, {S::attempt_fires, 12s, State::negotiating, {}, Due::give_up}}},
      {"an accepted try settles half a second after the server took it",
       {{S::begin, 0ms, {}, 5s}, {S::accept, 300ms}, {S::settle, 450ms, {}, 800ms},
        {S::attempt_fires, 800ms, State::settling, {}, Due::connect}, {S::connect, 800ms, {}, 1800ms}}},
      {"a lost connection is tried again after the pause, doubled while tries fail",
       {{S::begin, 0ms, {}, 5s}, {S::lose, 100ms, {}, 1100ms}, {S::attempt_fires, 1100ms, State::waiting, {}, Due::try_again},
        {S::begin, 1100ms, {}, 6100ms}, {S::lose, 1200ms, {}, 3200ms}}},
      {"ten seconds up start the pauses over",
       {{S::begin, 0ms, {}, 5s}, {S::lose, 0ms, {}, 1s}, {S::begin, 1s, {}, 6s}, {S::accept, 1s},
        {S::settle, 1s, {}, 1500ms}, {S::connect, 1500ms, {}, 2500ms}, {S::lose, 11500ms, {}, 12500ms}}},
      {"the user's try at once starts the pauses over",
       {{S::begin, 0ms, {}, 5s}, {S::lose, 0ms, {}, 1s}, {S::lose, 1s, {}, 3s}, {S::retry_now, 2s},
        {S::begin, 2s, {}, 7s}, {S::lose, 2s, {}, 3s}}},
      {"a timer of the try before does nothing",
       {{S::begin, 0ms, {}, 5s}, {S::lose, 100ms, {}, 1100ms}, {S::stale_attempt_fires, 5s, State::waiting},
        {S::begin, 1100ms, {}, 6100ms}, {S::stale_attempt_fires, 1100ms, State::looking_up}}},
      {"nothing is due once the connection ended",
       {{S::begin, 0ms, {}, 5s}, {S::end, 1s}, {S::attempt_fires, 5s, State::looking_up},
        {S::attempt_fires, 5s, State::failed}, {S::look_fires, 5s, State::connected},
        {S::stall_fires, 5s, State::connected, {}, Due::nothing}}},
      {"the deadline of a try that settles meanwhile does nothing",
       {{S::begin, 0ms, {}, 5s}, {S::accept, 100ms}, {S::attempt_fires, 5s, State::settling}}},
      {"the stall watch starts once, and drops a server that still takes nothing",
       {{S::begin, 0ms, {}, 5s}, {S::watch_stall, 1s, {}, 6s}, {S::watch_stall, 2s},
        {S::stall_fires, 6s, State::connected, {}, Due::drop_stalled}, {S::watch_stall, 7s, {}, 12s}}},
      {"a server that took some meanwhile is kept",
       {{S::begin, 0ms, {}, 5s}, {S::watch_stall, 1s, {}, 6s},
        {S::stall_fires, 6s, State::connected, {}, Due::nothing, false}, {S::watch_stall, 6s, {}, 11s}}},
      {"the settings are looked at once a second while connected",
       {{S::begin, 0ms, {}, 5s}, {S::accept, 0ms}, {S::settle, 0ms, {}, 500ms}, {S::connect, 500ms, {}, 1500ms},
        {S::look_fires, 1500ms, State::connected, 2500ms, Due::look_at_settings},
        {S::look_fires, 2500ms, State::waiting}}},
  };
  const Clock::time_point start{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new object for each case, so neither a grown pause nor a running stall watch carries over.
    ConnectionDeadlines deadlines(RemoteTimes{});
    unsigned latest = 0, before = 0;  // the try numbers of the last two armings
    // Called after each arming step, so that the number a timer would have been given moves from
    // latest to before when the next one is armed.
    auto armed_now = [&] { before = std::exchange(latest, deadlines.try_number()); };
    for (const Step& step : c.steps) {
      // The kind prints as its position in the enum, counted from zero: step 0 is begin and step 7
      // is attempt_fires.
      SCOPED_TRACE("at " + std::to_string(step.at.count()) + " ms, step " + std::to_string(step.kind));
      auto now = start + step.at;
      auto expect_armed = [&](std::optional<Clock::time_point> armed) {
        // Presence is compared first, and a mismatch leaves the lambda, so the moments below are
        // read only when both exist.
        ASSERT_EQ(armed.has_value(), step.armed_for.has_value());
        if (armed) {
          EXPECT_EQ(*armed, start + *step.armed_for);
        }
      };
      switch (step.kind) {
        case Step::begin:
          expect_armed(deadlines.try_begins(now));
          armed_now();
          break;
        case Step::accept:
          deadlines.accepted(now);
          break;
        case Step::settle:
          // No time is passed, because the wait counts from accepted(): accepted at 300 ms and
          // settling at 450 ms still gives 800 ms, not 950.
          expect_armed(deadlines.settling());
          armed_now();
          break;
        case Step::connect:
          expect_armed(deadlines.connected(now));
          armed_now();
          break;
        case Step::lose:
          expect_armed(deadlines.lost(now));
          armed_now();
          break;
        case Step::end:
          // The number of the latest arming is still used after this, even with a state such as
          // looking_up that would otherwise mean giving up, so ended() itself must make the armed
          // timers void.
          deadlines.ended();
          break;
        case Step::retry_now:
          deadlines.start_over();
          break;
        case Step::attempt_fires:
          // One timer serves several purposes, told apart by state and arming. While settling, it
          // means connect only if settling() armed it; the try's older deadline firing in that
          // state means nothing.
          EXPECT_EQ(deadlines.attempt_fired(latest, step.state), step.due);
          break;
        case Step::stale_attempt_fires:
          EXPECT_EQ(deadlines.attempt_fired(before, step.state), Due::nothing);
          break;
        case Step::watch_stall:
          // A second call while a watch runs must return nothing and leave the first deadline
          // alone: begun at 1 s and asked again at 2 s, it still fires at 6 s. Once it has fired,
          // whatever the outcome, a new watch can start.
          expect_armed(deadlines.watch_stall(now));
          armed_now();
          break;
        case Step::stall_fires:
          EXPECT_EQ(deadlines.stall_fired(latest, step.state, step.still_stalls), step.due);
          break;
        case Step::look_fires: {
          Due due = deadlines.look_fired(latest, step.state);
          EXPECT_EQ(due, step.due);
          // The next look is asked for only when this one was due, so the looks end with the
          // connection. The try number is not taken again: the following look fires with the one
          // from connecting.
          if (due == Due::look_at_settings) expect_armed(deadlines.next_look(now));
          break;
        }
      }
    }
  }
}

}  // namespace
}  // namespace movri

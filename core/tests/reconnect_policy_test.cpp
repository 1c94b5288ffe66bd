#include "core/remote/reconnect_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movri {
namespace {

using namespace std::chrono_literals;
using Clock = ReconnectPolicy::Clock;

// A sequence of what happens to a connection, each at a moment (ms after the
// start), and the pause the policy gives after each loss.
struct Event {
  enum Kind { up, down, retry_now } kind;
  std::chrono::milliseconds at;
  std::chrono::milliseconds pause = 0ms;  // after a down
};

TEST(ReconnectPolicy, PausesDoubleToTheLastAndStartOverOnlyAfterALongEnoughConnection) {
  struct Case {
    std::string label;
    std::vector<Event> events;
  };
  using E = Event;
  const std::vector<Case> cases = {
      {"tries that fail double the pause up to 30 s",
       {{E::down, 0ms, 1s}, {E::down, 1s, 2s}, {E::down, 3s, 4s}, {E::down, 7s, 8s}, {E::down, 15s, 16s},
        {E::down, 31s, 30s}, {E::down, 61s, 30s}}},
      {"a server that accepts and closes at once is not hammered",
       {{E::down, 0ms, 1s}, {E::up, 1s}, {E::down, 1100ms, 2s}, {E::up, 3100ms}, {E::down, 13099ms, 4s}}},
      {"10 s up start the pauses over",
       {{E::down, 0ms, 1s}, {E::down, 1s, 2s}, {E::up, 3s}, {E::down, 13s, 1s}, {E::down, 14s, 2s}}},
      {"a try at the user's word starts the pauses over",
       {{E::down, 0ms, 1s}, {E::down, 1s, 2s}, {E::down, 3s, 4s}, {E::retry_now, 4s}, {E::down, 4s, 1s}}},
      {"time up before the last loss does not count for the next",
       {{E::up, 0ms}, {E::down, 10s, 1s}, {E::down, 30s, 2s}}},
  };
  const Clock::time_point start{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReconnectPolicy policy(RemoteTimes{});
    for (const Event& event : c.events) {
      switch (event.kind) {
        case Event::up:
          policy.connected(start + event.at);
          break;
        case Event::retry_now:
          policy.start_over();
          break;
        case Event::down:
          EXPECT_EQ(policy.lost(start + event.at), start + event.at + event.pause) << "at " << event.at.count();
          break;
      }
    }
  }
}

TEST(ReconnectPolicy, ATryIsMadeOnceTheServerKeptItForTheSettlingTime) {
  const Clock::time_point accepted = Clock::time_point{} + 42s;
  EXPECT_EQ(ReconnectPolicy(RemoteTimes{}).settles_at(accepted), accepted + 500ms);
  EXPECT_EQ(ReconnectPolicy(RemoteTimes{.settling = 20ms}).settles_at(accepted), accepted + 20ms);
}

TEST(ReconnectPolicy, FollowsTheTimesItIsGiven) {
  ReconnectPolicy policy(RemoteTimes{.first_backoff = 300ms, .last_backoff = 600ms, .stays_up = 2s});
  const Clock::time_point start{};
  EXPECT_EQ(policy.lost(start), start + 300ms);
  EXPECT_EQ(policy.lost(start + 1s), start + 1s + 600ms);
  EXPECT_EQ(policy.lost(start + 2s), start + 2s + 600ms);
  policy.connected(start + 3s);
  EXPECT_EQ(policy.lost(start + 5s), start + 5s + 300ms);
}

}  // namespace
}  // namespace movri

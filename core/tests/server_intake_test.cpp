/*
 * Drives a ServerIntake by hand, with no socket or server, to check how it decides what to do next
 * and how it keeps bytes that come before the connection has settled. hold_unless stores them,
 * give hands them out in order and clear drops them. next weighs the held count against the
 * settled, attached and unsent values the caller passes in.
 */
#include "core/remote/server_intake.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace movri {
namespace {

using Next = ServerIntake::Next;
// Both limits are reached at equality: 65536 bytes stop the reading, 65535 do not.
constexpr std::size_t full = 64 * 1024;

TEST(ServerIntake, SaysWhetherTheServerMayBeRead) {
  struct Case {
    std::string label;
    std::size_t held;  // bytes held before the question
    bool settled;
    bool attached;
    std::size_t unsent;
    Next next;
  };
  // Ten held bytes without a socket show what settling changes: settled they are given, unsettled
  // they stay and the answer is wait.
  const std::vector<Case> cases = {
      {"nothing held, a socket", 0, true, true, 0, Next::read},
      {"unsettled: the server is read and held", 10, false, true, 0, Next::read},
      {"settled: what was held goes first", 10, true, true, 0, Next::give_held},
      {"held goes first even without a socket", 10, true, false, 0, Next::give_held},
      {"no socket", 0, true, false, 0, Next::wait},
      {"unsettled, no socket", 10, false, false, 0, Next::wait},
      {"64 KiB held", full, false, true, 0, Next::hold_off},
      {"just under 64 KiB held", full - 1, false, true, 0, Next::read},
      {"64 KiB wait for the server", 0, true, true, full, Next::hold_off},
      {"just under 64 KiB wait for the server", 0, true, true, full - 1, Next::read},
  };
  for (const auto& c : cases) {
    ServerIntake intake;
    std::string data(c.held, 'x');
    // Passes false whatever the case says, because a settled call would hold nothing; c.settled
    // only goes to next.
    EXPECT_EQ(intake.hold_unless(false, data), true) << c.label;
    EXPECT_EQ(intake.next(c.settled, c.attached, c.unsent), c.next) << c.label;
  }
  EXPECT_FALSE(ServerIntake::server_stalls(full - 1));
  EXPECT_TRUE(ServerIntake::server_stalls(full));
}

TEST(ServerIntake, HoldsUntilSettledAndGivesInOrder) {
  ServerIntake intake;
  EXPECT_TRUE(intake.hold_unless(false, std::string("abc")));
  EXPECT_TRUE(intake.hold_unless(false, std::string("defg")));
  EXPECT_FALSE(intake.hold_unless(true, std::string("after")));  // settled: not held
  EXPECT_EQ(intake.held(), 7u);
  std::array<char, 5> into{};
  // Seven bytes against room for five: the first call crosses from abc into defg, the second
  // returns 2, and only that many characters count.
  EXPECT_EQ(intake.give(into), 5u);
  EXPECT_EQ(std::string(into.data(), 5), "abcde");
  EXPECT_EQ(intake.give(into), 2u);
  EXPECT_EQ(std::string(into.data(), 2), "fg");
  EXPECT_EQ(intake.give(into), 0u);

  // A connection that went before it settled leaves nothing for the program.
  intake.hold_unless(false, std::string("Port already in use\r\n"));
  intake.clear();
  EXPECT_EQ(intake.held(), 0u);
  EXPECT_EQ(intake.next(true, true, 0), Next::read);
}

}  // namespace
}  // namespace movri

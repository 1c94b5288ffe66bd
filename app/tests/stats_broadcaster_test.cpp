// "vsp:stats" from start-up on: the full pair list once a second.

#include "app/tests/command_test_support.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

using namespace movri::testing;

std::vector<std::string> ids_in(const Json& payload) {
  std::vector<std::string> ids;
  for (const auto& record : payload) ids.push_back(record["id"]);
  return ids;
}

TEST(StatsBroadcaster, EmitsTheLiveListOnceASecond) {
  TempHome home;
  RecordedEvents events;
  Application application(events);
  auto started = std::chrono::steady_clock::now();
  application.start();

  auto seen = events.wait_beyond(0, 900ms, "vsp:stats");
  ASSERT_EQ(seen.size(), 1u) << "the first event comes without a delay";
  EXPECT_EQ(seen[0].name, "vsp:stats");
  EXPECT_EQ(seen[0].payload, Json::array());
  EXPECT_LT(seen[0].at - started, 500ms);

  ASSERT_TRUE(call(application.dispatcher(), "vsp_create_pair", {{"command", {{"provider", "pty"}}}}).ok());
  seen = events.wait_beyond(1, 1500ms, "vsp:stats");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(ids_in(seen[1].payload), std::vector<std::string>{"pty-vsp0"});
  EXPECT_EQ(seen[1].payload[0]["bytes_a_to_b"], 0);
  auto interval = seen[1].at - seen[0].at;
  EXPECT_GE(interval, 1000ms);
  EXPECT_LT(interval, 1900ms);  // one pause, not two

  ASSERT_TRUE(call(application.dispatcher(), "vsp_remove_pair", {{"id", "pty-vsp0"}}).ok());
  seen = events.wait_beyond(2, 1500ms, "vsp:stats");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].payload, Json::array());
}

TEST(StatsBroadcaster, SerialStateRightAfterTheTickThatSawItChange) {
  TempHome home;
  RecordedEvents events;
  Application application(events);
  application.start();
  // The start-up tick first: a pair made while it reads would show in its
  // serial state but not in its list.
  ASSERT_EQ(events.wait_beyond(0, 900ms, "vsp:stats").size(), 1u);
  ASSERT_TRUE(call(application.dispatcher(), "vsp_create_pair", {{"command", {{"provider", "pty"}}}}).ok());

  auto serial = events.wait_beyond(0, 1500ms, "vsp:serial");
  ASSERT_EQ(serial.size(), 1u);
  EXPECT_EQ(serial[0].payload, call(application.dispatcher(), "vsp_serial_state", Json::object()).value());
  // Nothing changes over the next two ticks: no second event.
  events.wait_beyond(3, 2500ms, "vsp:stats");
  auto all = events.wait_beyond(0, 0ms);
  EXPECT_EQ(events.wait_beyond(0, 0ms, "vsp:serial").size(), 1u);
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].name == "vsp:serial") {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(all[i - 1].name, "vsp:stats");
      EXPECT_EQ(ids_in(all[i - 1].payload), std::vector<std::string>{"pty-vsp0"});
    }
}

}  // namespace
}  // namespace movri

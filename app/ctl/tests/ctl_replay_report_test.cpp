// movri-vsp-ctl replay tells the service how the replay goes: the window
// reads it with vsp_replays. A real service, a real pair, a program at side
// A written by the test.

#include "app/ctl/tests/ctl_session.h"
#include "app/tests/service_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace movri::testing {
namespace {

namespace fs = std::filesystem;

class CtlReplayReportTest : public CtlSessionTest<> {
 protected:
  CtlReplayReportTest() : CtlSessionTest({.pair = "dev", .client = true}) {}
  void SetUp() override {
    CtlSessionTest::SetUp();
    std::ofstream(recording_) << "0.000 A>B \"PING\\r\"\n"
                                 "0.001 B>A \"PONG\\r\"\n"
                                 "0.002 A>B \"READ 1\\r\"\n"
                                 "0.003 B>A \"VALUE 42\\r\"\n";
  }

  CtlProcess replay() {
    return CtlProcess({MOVRI_CTL, "replay", "dev", recording_.string(), "--at-once"}, folders_.client_environment());
  }
  Json replays() { return client_->ask(R"({"id":1,"cmd":"vsp_replays"})")["ok"]; }
  // Waits until the pair's report has state and answers_given.
  bool reported(const std::string& state, int answers_given) {
    return eventually([&] {
      Json all = replays();
      return all.size() == 1 && all[0]["state"] == state && all[0]["answers_given"] == answers_given;
    }, 10s);
  }
  // The CPU time a process used so far, user and system, in clock ticks.
  static long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
      if (number == 14) user = std::stol(field);
      if (number == 15) system = std::stol(field);
    }
    return user + system;
  }
  fs::path link(const std::string& side) const { return folders_.home.link_dir() / ("dev-" + side); }

  fs::path recording_ = folders_.home.path() / "meter.twin";
};

TEST_F(CtlReplayReportTest, TheProgressThenTheDifferenceAreReported) {
  CtlProcess twin = replay();
  ASSERT_TRUE(reported("running", 0)) << replays().dump();
  Json first = replays()[0];
  EXPECT_EQ(first["id"], "pty-dev");
  EXPECT_EQ(first["side"], "b");
  EXPECT_EQ(first["file"], "meter.twin");
  EXPECT_EQ(first["answers"], 2);
  EXPECT_EQ(first["bytes_matched"], 0);
  EXPECT_EQ(first["bytes_expected"], 12);
  EXPECT_EQ(first["difference"], nullptr);

  UniqueFd a = open_port(link("a"));
  write_all(a.get(), "PING\r");
  EXPECT_EQ(read_for(a.get(), 5, 10s), "PONG\r");
  ASSERT_TRUE(reported("running", 1)) << replays().dump();
  EXPECT_EQ(replays()[0]["bytes_matched"], 5);

  write_all(a.get(), "READ 2\r");
  EXPECT_EQ(twin.finish(10s).status, 1);
  Json last = replays()[0];
  EXPECT_EQ(last["state"], "differed");
  EXPECT_EQ(last["bytes_matched"], 10);
  EXPECT_EQ(last["difference"], Json::parse(R"({"offset":10,"line":3,"recorded_hex":"31 0d",
    "recorded_text":"\"1\\r\"","received_hex":"32 0d","received_text":"\"2\\r\""})"));
}

TEST_F(CtlReplayReportTest, TheEndAndAStopAreReported) {
  CtlProcess played = replay();
  UniqueFd a = open_port(link("a"));
  write_all(a.get(), "PING\r");
  EXPECT_EQ(read_for(a.get(), 5, 10s), "PONG\r");
  write_all(a.get(), "READ 1\r");
  EXPECT_EQ(read_for(a.get(), 9, 10s), "VALUE 42\r");
  EXPECT_EQ(played.finish(10s).status, 0);
  Json finished = replays()[0];
  EXPECT_EQ(finished["state"], "finished");
  EXPECT_EQ(finished["answers_given"], 2);
  EXPECT_EQ(finished["bytes_matched"], 12);

  CtlProcess stopped = replay();
  ASSERT_TRUE(reported("running", 0)) << replays().dump();
  stopped.signal(SIGTERM);
  EXPECT_EQ(stopped.finish(10s).status, 1);
  EXPECT_EQ(replays()[0]["state"], "stopped");
}

// Waiting on the program, the tool sleeps between its reports: a wait that
// woke at once, over and over, would take a whole core for nothing. Only an
// upper bound on the tool's share of the time: a loaded machine gives it less.
TEST_F(CtlReplayReportTest, AReplayWaitingOnItsProgramSleeps) {
  CtlProcess waiting = replay();
  ASSERT_TRUE(reported("running", 0)) << replays().dump();
  long before = cpu_ticks(waiting.pid());
  auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(500ms);
  double wall_ticks = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() *
                      static_cast<double>(::sysconf(_SC_CLK_TCK));
  EXPECT_LT(static_cast<double>(cpu_ticks(waiting.pid()) - before), wall_ticks / 4);
  EXPECT_EQ(replays()[0]["state"], "running");
}

}  // namespace
}  // namespace movri::testing

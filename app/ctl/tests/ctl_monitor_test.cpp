// movri-vsp-ctl monitor when the traffic outruns it, when its reader goes
// away and when it is told to stop: it follows on, says how much it lost,
// and leaves the monitor as it found it.

#include "app/ctl/tests/ctl_session.h"
#include "app/tests/service_process.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace movri::testing {
namespace {

namespace fs = std::filesystem;

class CtlMonitorTest : public CtlSessionTest<> {
 protected:
  CtlMonitorTest() : CtlSessionTest({.client = true}) {}

  std::size_t monitors() { return client_->ask(R"({"id":1,"cmd":"vsp_monitor_status"})")["ok"].size(); }
  fs::path link(const std::string& name) const { return folders_.home.link_dir() / name; }
};

// Writes text at from while a thread reads it all at to.
void pass_through(int from, int to, const std::string& text) {
  std::thread reader([&] { read_for(to, text.size(), 30s); });
  write_all(from, text);
  reader.join();
}

std::uint64_t lost_bytes(const std::string& said) {
  static const std::regex lost(R"(-- flood: \d+ chunks \((\d+) bytes\) lost before they could be read --)");
  std::uint64_t total = 0;
  for (auto line = std::sregex_iterator(said.begin(), said.end(), lost); line != std::sregex_iterator(); ++line)
    total += std::stoull((*line)[1]);
  return total;
}

TEST_F(CtlMonitorTest, FollowsOnAfterTheRingDroppedWhatItHadNotReadAndCountsEveryByteLost) {
  create("flood");
  UniqueFd a = open_port(link("flood-a"));
  UniqueFd b = open_port(link("flood-b"));
  // Its ring (1 MiB) takes several reads, so reading back after a drop is a loop.
  CtlProcess monitor({MOVRI_CTL, "monitor", "flood", "--raw", "a>b"}, environment());
  ASSERT_TRUE(eventually([&] { return monitors() == 1; }));
  std::uint64_t written = 0, shown = 0;
  auto send = [&](const std::string& text) {
    pass_through(a.get(), b.get(), text);
    written += text.size();
  };
  send("ready\n");
  auto ready = monitor.stdout_line(10s);
  ASSERT_EQ(ready, "ready");
  shown += ready->size() + 1;

  // Held up, it is sent one burst's events, and the ring moves on far past them.
  monitor.signal(SIGSTOP);
  ServiceClient watcher(folders_.socket);
  std::string line(63, 'x');
  line += '\n';
  std::string burst;
  for (int i = 0; i < 8192; ++i) burst += line;
  send(burst);
  std::uint64_t last = watcher.ask(R"({"id":3,"cmd":"vsp_monitor_status"})")["ok"][0]["next_seq"].get<std::uint64_t>() - 1;
  auto carried = [last](const auto& events) {
    for (const auto& [event, when] : events)
      for (const Json& slice : event.value("payload", Json::array()))
        for (const Json& chunk : slice.value("chunks", Json::array()))
          if (chunk["seq"] == last) return true;
    return false;
  };
  auto deadline = std::chrono::steady_clock::now() + 10s;
  for (std::size_t count = 1; !carried(watcher.events(count, deadline)); ++count)
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no event carried the burst's end";
  send(burst + burst + burst + burst);
  monitor.signal(SIGCONT);
  send("MARK\n");

  bool marked = false;
  while (!marked) {
    auto next = monitor.stdout_line(20s);
    ASSERT_TRUE(next) << "the monitor did not follow on";
    shown += next->size() + 1;
    marked = next->ends_with("MARK");
  }
  monitor.signal(SIGTERM);
  Finished finished = monitor.finish(10s);
  EXPECT_EQ(finished.status, 0) << finished.err;
  std::uint64_t lost = lost_bytes(finished.err);
  EXPECT_GT(lost, 0u) << finished.err;
  EXPECT_EQ(shown + lost, written) << finished.err;
  EXPECT_EQ(monitors(), 0u);
}

TEST_F(CtlMonitorTest, EndsQuietlyWhenItsReaderGoesAwayOrASignalComesAndSwitchesItsMonitorOff) {
  create("watch");
  UniqueFd a = open_port(link("watch-a"));
  UniqueFd b = open_port(link("watch-b"));
  struct Case {
    std::vector<std::string> extra;
    int signal;  // 0: the reader of its output goes away
  };
  for (const Case& test : {Case{{}, 0}, Case{{"--raw", "a>b"}, 0}, Case{{}, SIGTERM}, Case{{"--raw", "a>b"}, SIGHUP}}) {
    SCOPED_TRACE(std::to_string(test.extra.size()) + " " + std::to_string(test.signal));
    std::vector<std::string> arguments{MOVRI_CTL, "monitor", "watch"};
    arguments.insert(arguments.end(), test.extra.begin(), test.extra.end());
    CtlProcess monitor(arguments, environment());
    ASSERT_TRUE(eventually([&] { return monitors() == 1; }));
    pass_through(a.get(), b.get(), "hi\n");
    ASSERT_TRUE(monitor.stdout_line(10s));
    if (test.signal == 0)
      monitor.close_stdout();
    else
      monitor.signal(test.signal);
    Finished finished = monitor.finish(10s);
    EXPECT_EQ(finished.status, 0);
    EXPECT_EQ(finished.err, "");
    EXPECT_EQ(monitors(), 0u);
  }
}

}  // namespace
}  // namespace movri::testing

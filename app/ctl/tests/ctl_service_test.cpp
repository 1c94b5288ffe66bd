// movri-vsp-ctl against the real service (movri-vsp-headless --serve) in a
// private session: pairs made, listed, saved, watched and removed by name.

#include "app/ctl/tests/ctl_process.h"
#include "app/tests/service_process.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

#include <termios.h>

namespace movri::testing {
namespace {

namespace fs = std::filesystem;

// Runs the program against a service of its own for each test: ctl() hands it the same HOME,
// runtime and config folders that the service was started with, so the two meet on one socket.
// SetUp() ends a test at once, showing the service's log, when nothing is listening.
class CtlServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.listening()) << service_.log(); }

  Environment environment() const {
    return {{"HOME", folders_.home.path().string()},
            {"XDG_RUNTIME_DIR", folders_.runtime.string()},
            {"XDG_CONFIG_HOME", folders_.config.string()}};
  }
  Finished ctl(std::vector<std::string> arguments) {
    // run_program() wants the program's path first, so a test names only what follows it.
    arguments.insert(arguments.begin(), MOVRI_CTL);
    return run_program(std::move(arguments), environment());
  }
  Json listed() {
    Finished list = ctl({"list", "--json"});
    // A failure is only recorded here, because gtest's ASSERT macros need a function that returns
    // void. Parsing then goes on with whatever stdout held.
    EXPECT_EQ(list.status, 0) << list.err;
    return Json::parse(list.out);
  }
  // The pair named name in list --json.
  Json entry(const std::string& name) {
    for (const Json& pair : listed())
      if (pair["name"] == name) return pair;
    // A null value stands for no such pair. Indexing it by "saved" gives null again, which equals
    // neither true nor false, so a check on a missing pair fails instead of throwing.
    return nullptr;
  }
  fs::path link(const std::string& name) const { return folders_.home.link_dir() / name; }

  SessionFolders folders_;
  // Must stay below folders_: members are built in this order and destroyed in reverse, so the
  // folders exist before the service starts and outlast it.
  ServiceProcess service_{folders_};
};

TEST_F(CtlServiceTest, CreatesListsSavesAndRemovesPairsByName) {
  Finished created = ctl({"create", "demo", "--save"});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.out, link("demo-a").string() + "\n" + link("demo-b").string() + "\n");
  // Without a NAME the new pair is called vsp0, and the steps below count on that name.
  EXPECT_EQ(ctl({"create"}).out, link("vsp0-a").string() + "\n" + link("vsp0-b").string() + "\n");
  Finished taken = ctl({"create", "demo"});
  // A name in use gives status 1; status 2 is for a command line that is itself wrong.
  EXPECT_EQ(taken.status, 1);
  EXPECT_EQ(taken.err, "movri-vsp-ctl: 解析失败: 端口对名称已存在: demo\n");

  ASSERT_EQ(listed().size(), 2u);
  // Compared as text, so the written form of a number counts too: 0.0 equals 0 as a value but not
  // here.
  EXPECT_EQ(entry("demo").dump(), Json({{"name", "demo"},
                                   {"id", "pty-demo"},
                                   {"provider", "pty"},
                                   {"port_a", link("demo-a").string()},
                                   {"port_b", link("demo-b").string()},
                                   {"bytes_a_to_b", 0},
                                   {"bytes_b_to_a", 0},
                                   {"remote_state", nullptr},
                                   {"saved", true}})
                                 .dump());
  EXPECT_EQ(entry("vsp0")["saved"], false);
  Finished table = ctl({"list"});
  EXPECT_EQ(table.out.substr(0, table.out.find('\n')).find("NAME  A"), 0u) << table.out;
  EXPECT_NE(table.out.find("demo  " + link("demo-a").string()), std::string::npos) << table.out;

  EXPECT_EQ(ctl({"unsave", "demo"}).status, 0);
  // The pair is still listed after unsave: forgetting the saved entry does not stop the pair.
  EXPECT_EQ(entry("demo")["saved"], false);
  EXPECT_EQ(ctl({"save", "vsp0"}).status, 0);
  EXPECT_EQ(entry("vsp0")["saved"], true);

  Finished unknown = ctl({"remove", "nosuch"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "movri-vsp-ctl: no pair named nosuch\n");
  // One call removes several pairs, each given by its name or its id: demo is a name, pty-vsp0 the
  // id of vsp0.
  Finished removed = ctl({"remove", "demo", "pty-vsp0"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(listed(), Json::array());
  // symlink_status() does not follow the link, so one left dangling would still be found. A plain
  // exists() on the path would call it gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link("demo-a"))));
  // A saved pair that no longer runs is still forgotten by its name.
  Finished forgotten = ctl({"unsave", "vsp0"});
  EXPECT_EQ(forgotten.status, 0) << forgotten.err;
}

TEST_F(CtlServiceTest, ShowsEachSidesSettingsAndSwitchesPacing) {
  ASSERT_EQ(ctl({"create", "line"}).status, 0);
  UniqueFd a = open_port(link("line-a"));
  termios settings{};
  ASSERT_EQ(::tcgetattr(a.get(), &settings), 0);
  ::cfsetispeed(&settings, B9600);
  ::cfsetospeed(&settings, B9600);
  // Only A is set to 9600. B keeps the speed it opens with, and the mismatch expected below
  // depends on the two being different.
  ASSERT_EQ(::tcsetattr(a.get(), TCSANOW, &settings), 0);
  UniqueFd b = open_port(link("line-b"));

  Finished paced = ctl({"pace", "line", "on"});
  EXPECT_EQ(paced.status, 0) << paced.err;
  EXPECT_EQ(paced.out, "pacing on for line\n");
  Finished shown = ctl({"settings", "line"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out.substr(0, shown.out.find('\n')),
            "A: 9600 baud, data bits not reported, parity not reported, 1 stop bit, no flow control");
  // The leading newline ties the match to the start of a line, and the single string also fixes
  // that pacing comes right after mismatch.
  EXPECT_NE(shown.out.find("\nmismatch: baud\npacing: on\n"), std::string::npos) << shown.out;
  EXPECT_EQ(ctl({"settings", "nosuch"}).status, 1);
}

TEST_F(CtlServiceTest, ShowsARemotePairsLocalProgramBesideWhatTheServerConfirmed) {
  DevicePty device;
  fs::create_directory(folders_.home.path() / "ser2net");
  SerialServer server(ServerKind::ser2net_rfc2217, folders_.home.path() / "ser2net", device.path);
  Finished created = ctl({"create", "lab", "--remote", server.address()});
  ASSERT_EQ(created.status, 0) << created.err;
  // Asked before any program has opened the link, while the server has confirmed nothing yet.
  Finished waiting = ctl({"settings", "lab"});
  EXPECT_EQ(waiting.status, 0) << waiting.err;
  EXPECT_NE(waiting.out.find("\nserver confirmed: waiting for the server\n"), std::string::npos) << waiting.out;

  // A remote pair has a single local link, named as the pair is, without -a or -b.
  UniqueFd program = open_port(link("lab"));
  termios settings{};
  ASSERT_EQ(::tcgetattr(program.get(), &settings), 0);
  ::cfsetispeed(&settings, B115200);
  ::cfsetospeed(&settings, B115200);
  ASSERT_EQ(::tcsetattr(program.get(), TCSANOW, &settings), 0);
  const std::string side = "115200 baud, data bits not reported, parity not reported, 1 stop bit, no flow control";
  Finished shown;
  // The server confirms in its own time, so settings is asked again until the speed appears. shown
  // is declared outside the lambda so that the last output can be compared whole below.
  EXPECT_TRUE(eventually([&] {
    shown = ctl({"settings", "lab"});
    return shown.out.find("server confirmed: 115200") != std::string::npos;
  }));
  EXPECT_EQ(shown.out, "local program: " + side + "\nserver confirmed: " + side + "\nmismatch: none\nrefused: none\n");
}

TEST_F(CtlServiceTest, MonitorFollowsTheTrafficUntilStoppedAndLeavesTheMonitorAsFound) {
  ASSERT_EQ(ctl({"create", "watch"}).status, 0);
  UniqueFd a = open_port(link("watch-a"));
  UniqueFd b = open_port(link("watch-b"));
  ServiceClient client(folders_.socket);
  // The status holds one entry for a pair that has a monitor, even one that no longer records, so
  // a size of 1 means watch has one.
  auto monitored = [&] { return client.ask(R"({"id":1,"cmd":"vsp_monitor_status"})")["ok"].size() == 1; };

  struct Case {
    std::vector<std::string> extra;
    std::string line;  // what monitor prints for "hi\n" written at A and "ok\n" at B
  };
  for (const Case& test : {Case{{}, "B>A 6f 6b 0a |ok.|"}, Case{{"--raw", "b>a"}, "ok"}}) {
    std::vector<std::string> arguments{MOVRI_CTL, "monitor", "watch"};
    arguments.insert(arguments.end(), test.extra.begin(), test.extra.end());
    CtlProcess monitor(arguments, environment());
    // Traffic written before the monitor is on would not be shown, so the writes wait until the
    // service reports it.
    ASSERT_TRUE(eventually(monitored));
    write_all(a.get(), "hi\n");
    // Reading "hi" at B before "ok" is written at A fixes the order of the two lines the monitor
    // prints.
    EXPECT_EQ(read_for(b.get(), 3), "hi\n");
    write_all(b.get(), "ok\n");
    EXPECT_EQ(read_for(a.get(), 3), "ok\n");
    auto first = monitor.stdout_line(5s);
    if (test.extra.empty()) {
      ASSERT_TRUE(first);
      // "hi\n" is the bytes 68 69 0a; the newline has no printable form and shows as a dot.
      EXPECT_NE(first->find(" A>B 68 69 0a |hi.|"), std::string::npos) << *first;
      auto second = monitor.stdout_line(5s);
      ASSERT_TRUE(second);
      EXPECT_NE(second->find(test.line), std::string::npos) << *second;
    } else {
      // "hi" went first but in the other direction, so "ok" as the first line shows that it was
      // left out. An optional without a value compares unequal, so a missing line fails here too.
      EXPECT_EQ(first, test.line);
    }
    monitor.signal(SIGINT);
    Finished finished = monitor.finish(5s);
    EXPECT_EQ(finished.status, 0) << finished.err;
    // The next case waits for a monitor to appear, so this one must be gone first or it would be
    // taken for the new one.
    EXPECT_TRUE(eventually([&] { return !monitored(); }));
  }

  // A capture kept after a stop is left as it is, with the reason.
  client.ask(R"({"id":2,"cmd":"vsp_monitor_start","args":{"id":"pty-watch"}})");
  // Hold ends the recording and keeps the capture. Its answer is saved to be compared with the
  // status at the end, which shows that the refused command changed nothing.
  Json held = client.ask(R"({"id":3,"cmd":"vsp_monitor_hold","args":{"id":"pty-watch"}})")["ok"];
  ASSERT_EQ(held["recording"], false) << held.dump();
  Finished refused = ctl({"monitor", "watch"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the traffic monitor of watch was stopped and keeps its capture: save or clear it first"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(client.ask(R"({"id":4,"cmd":"vsp_monitor_status"})")["ok"], Json::array({held}));
}

}  // namespace
}  // namespace movri::testing

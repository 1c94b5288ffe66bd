// movri-vsp-ctl never waits without end: a service that does not answer (or
// does not take the connection) ends the command with the reason, and what
// the command gave up on is not made behind the user's back.

#include "app/ctl/tests/ctl_process.h"
#include "app/tests/service_process.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

namespace movri::testing {
namespace {

namespace fs = std::filesystem;

constexpr auto generous = 10s;

class CtlWaitTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.listening()) << service_.log(); }
  void TearDown() override { service_.signal(SIGCONT); }

  // The waits made short, so that giving up takes milliseconds.
  Environment environment() const {
    Environment environment = folders_.client_environment();
    environment["MOVRI_VSP_CTL_TIMEOUT_MS"] = "300";
    return environment;
  }
  Finished ctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), MOVRI_CTL);
    return run_program(std::move(arguments), environment(), generous);
  }
  Json pairs() {
    ServiceClient client(folders_.socket);
    return client.ask(R"({"id":1,"cmd":"vsp_list_pairs"})")["ok"];
  }

  SessionFolders folders_;
  ServiceProcess service_{folders_};
};

TEST_F(CtlWaitTest, AStoppedServiceEndsEachCommandWithTheReasonAndLeavesNoPairBehind) {
  service_.signal(SIGSTOP);
  for (std::vector<std::string> command : {std::vector<std::string>{"list"}, {"create", "demo", "--save"},
                                           {"remove", "demo"}, {"monitor", "demo"}}) {
    SCOPED_TRACE(command.front());
    Finished given_up = ctl(command);
    EXPECT_EQ(given_up.status, 1) << given_up.err;
    EXPECT_NE(given_up.err.find("the Movri VSP service did not answer within 300 ms"), std::string::npos)
        << given_up.err;
  }
  service_.signal(SIGCONT);
  EXPECT_EQ(pairs(), Json::array());
  EXPECT_FALSE(fs::exists(fs::symlink_status(folders_.home.link_dir() / "demo-a")));
}

TEST_F(CtlWaitTest, AServiceThatTakesNoConnectionEndsTheCommand) {
  fs::path folder = folders_.home.path() / "busy";
  fs::create_directories(folder / "movri-vsp");
  fs::permissions(folder, fs::perms::owner_all);
  fs::permissions(folder / "movri-vsp", fs::perms::owner_all);
  // A listener whose queue is full: connecting waits until it takes one.
  UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (folder / "movri-vsp" / "control.sock").c_str());
  ASSERT_EQ(::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening.get(), 0), 0);
  UniqueFd queued = connect_to(folder / "movri-vsp" / "control.sock");
  Environment changes = environment();
  changes["XDG_RUNTIME_DIR"] = folder.string();
  Finished given_up = run_program({MOVRI_CTL, "list"}, changes, generous);
  EXPECT_EQ(given_up.status, 1) << given_up.err;
  EXPECT_NE(given_up.err.find("the Movri VSP service did not take the connection within 300 ms"), std::string::npos)
      << given_up.err;
}

TEST_F(CtlWaitTest, ARemoteCreateMayTakeLongerThanAnAnswer) {
  // The service holds a new remote pair's answer until the server has kept
  // the connection for half a second: longer than the answers' wait here.
  SilentServer server;
  Finished created = ctl({"create", "lab", "--remote", "tcp://127.0.0.1:" + std::to_string(server.port)});
  EXPECT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.out, (folders_.home.link_dir() / "lab").string() + "\n");
}

TEST_F(CtlWaitTest, AMonitorOfAServiceThatStopsAnsweringEndsAndSwitchesItsMonitorOff) {
  ASSERT_EQ(ctl({"create", "watch"}).status, 0);
  ServiceClient client(folders_.socket);
  auto monitors = [&] { return client.ask(R"({"id":1,"cmd":"vsp_monitor_status"})")["ok"].size(); };
  CtlProcess monitor({MOVRI_CTL, "monitor", "watch"}, environment());
  ASSERT_TRUE(eventually([&] { return monitors() == 1; }));
  service_.signal(SIGSTOP);
  Finished given_up = monitor.finish(generous);
  EXPECT_EQ(given_up.status, 1) << given_up.err;
  EXPECT_NE(given_up.err.find("the Movri VSP service did not answer within 300 ms"), std::string::npos)
      << given_up.err << "\nthe service's log:\n" << service_.log();
  service_.signal(SIGCONT);
  EXPECT_TRUE(eventually([&] { return monitors() == 0; }));
}

}  // namespace
}  // namespace movri::testing

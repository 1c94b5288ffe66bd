// The user's side of a pair's lines through the headless host: DTR, RTS and
// RI set at a side read at the other as a null-modem cable wires them, and a
// break sent from a side arrives at the other side's program.

#include "app/tests/headless_host.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <termios.h>

namespace movri {
namespace {

using namespace movri::testing;

struct LinesCommandsTest : ::testing::Test {
  TempHome home;
  HeadlessHost host{home.path()};

  Json ask(const std::string& command, Json args) {
    host.send(Json{{"id", 1}, {"cmd", command}, {"args", std::move(args)}}.dump());
    auto answer = host.answer();
    if (!answer) throw std::runtime_error("no answer to " + command);
    return *answer;
  }
  Json ok(const std::string& command, Json args) {
    Json answer = ask(command, std::move(args));
    if (!answer.contains("ok")) throw std::runtime_error(command + ": " + answer.dump());
    return answer["ok"];
  }
};

TEST_F(LinesCommandsTest, TheUsersOutputsAreTheOtherSidesInputs) {
  ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  Json idle = ok("vsp_lines", {{"id", "pty-dev"}});
  EXPECT_EQ(idle["a"]["dtr"], false);
  EXPECT_EQ(idle["b"]["dsr"], false);

  Json raised = ok("vsp_set_lines", {{"id", "pty-dev"}, {"side", "a"}, {"dtr", true}, {"rts", true}});
  EXPECT_EQ(raised["a"]["dtr"], true);
  EXPECT_EQ(raised["a"]["rts"], true);
  for (const char* input : {"dsr", "dcd", "cts"}) EXPECT_EQ(raised["b"][input], true) << input;
  EXPECT_EQ(raised["a"]["cts"], false);
  EXPECT_EQ(raised["b"]["counts"], Json::parse(R"({"cts":1,"dsr":1,"rng":0,"dcd":1,"brk":0})"));

  Json rung = ok("vsp_set_lines", {{"id", "pty-dev"}, {"side", "b"}, {"ri", true}});
  EXPECT_EQ(rung["b"]["ri"], true);
  EXPECT_EQ(rung["a"]["ri"], false);  // RI has no wire
  EXPECT_EQ(rung["b"]["counts"]["rng"], 1);
  EXPECT_EQ(rung["a"]["dtr"], true);  // left as it was

  // Those watching are told, in an event of every pair's lines.
  bool told = false;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  for (std::size_t seen = 0; !told && std::chrono::steady_clock::now() < deadline;) {
    auto events = host.events(seen + 1, deadline);
    for (; seen < events.size(); ++seen) {
      const Json& event = events[seen].first;
      if (event["event"] == "vsp:lines" && event["payload"].size() == 1 && event["payload"][0] == rung) told = true;
    }
  }
  EXPECT_TRUE(told);
}

TEST_F(LinesCommandsTest, ABreakFromASideArrivesAtTheOtherSidesProgram) {
  Json pair = ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  UniqueFd b = open_port(pair["port_b"].get<std::string>());
  Json sent = ok("vsp_send_break", {{"id", "pty-dev"}, {"side", "a"}, {"ms", 250}});
  EXPECT_EQ(sent["b"]["counts"]["brk"], 1);
  EXPECT_EQ(sent["a"]["counts"]["brk"], 0);
  EXPECT_EQ(read_for(b.get(), 1), std::string(1, '\0'));
}

// What a supervised program did, passed on by movri-vsp-ctl exec: its DTR
// and RTS make the side its own, and its frame is the side's.
TEST_F(LinesCommandsTest, ASupervisedProgramsOutputsAndFrameAreTheSidesOwn) {
  ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  Json driven = ok("vsp_set_lines", {{"id", "pty-dev"}, {"side", "a"}, {"dtr", true}, {"program", true}});
  EXPECT_EQ(driven["a"]["driven"], true);
  EXPECT_EQ(driven["b"]["dsr"], true);
  Json user = ask("vsp_set_lines", {{"id", "pty-dev"}, {"side", "a"}, {"dtr", false}});
  EXPECT_TRUE(user.contains("error")) << user.dump();
  Json again = ok("vsp_set_lines", {{"id", "pty-dev"}, {"side", "a"}, {"dtr", false}, {"program", true}});
  EXPECT_EQ(again["b"]["dsr"], false);

  EXPECT_EQ(ok("vsp_set_frame", {{"id", "pty-dev"}, {"side", "a"}, {"cflag", CS7 | PARENB | CREAD | CLOCAL}}),
            Json::object());
  Json states = ok("vsp_serial_state", Json::object());
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0]["a"]["data_bits"], 7);
  EXPECT_EQ(states[0]["a"]["parity"], "even");
}

TEST_F(LinesCommandsTest, RefusesWhatItCannotDo) {
  ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  struct Case {
    std::string command;
    Json args;
    std::string error;  // a part of it
  };
  const std::vector<Case> cases = {
      {"vsp_lines", {{"id", "pty-nope"}}, "pty-nope"},
      {"vsp_set_lines", {{"id", "pty-dev"}, {"side", "c"}, {"dtr", true}}, "side"},
      {"vsp_set_lines", {{"id", "pty-dev"}, {"side", "a"}, {"dtr", "yes"}}, "dtr"},
      {"vsp_send_break", {{"id", "pty-dev"}, {"side", "a"}, {"ms", 0}}, "ms"},
      {"vsp_send_break", {{"id", "pty-nope"}, {"side", "a"}}, "pty-nope"},
      {"vsp_set_lines", {{"id", "pty-dev"}, {"side", "a"}, {"dtr", true}, {"program", 1}}, "program"},
      {"vsp_set_frame", {{"id", "pty-dev"}, {"side", "a"}}, "cflag"},
      {"vsp_set_frame", {{"id", "pty-dev"}, {"side", "a"}, {"cflag", -1}}, "cflag"},
      {"vsp_set_frame", {{"id", "pty-dev"}, {"side", "x"}, {"cflag", 2477}}, "side"},
      {"vsp_set_frame", {{"id", "pty-nope"}, {"side", "a"}, {"cflag", 2477}}, "pty-nope"},
  };
  for (const Case& c : cases) {
    Json answer = ask(c.command, c.args);
    ASSERT_TRUE(answer.contains("error")) << c.command << " " << c.args.dump();
    EXPECT_NE(answer["error"].get<std::string>().find(c.error), std::string::npos) << answer["error"];
  }
}

TEST_F(LinesCommandsTest, ARemotePairsLinesAreTheLinksAndTheServers) {
  DevicePty device;
  std::filesystem::create_directory(home.path() / "ser2net");
  SerialServer server(ServerKind::ser2net_rfc2217, home.path() / "ser2net", device.path);
  ok("vsp_create_pair", {{"command", {{"provider", "rfc2217"}, {"name", "lab"}, {"port_a", nullptr},
                                      {"port_b", server.address()}}}});
  Json raised = ok("vsp_set_lines", {{"id", "rfc2217-lab"}, {"side", "a"}, {"dtr", true}, {"rts", true}});
  EXPECT_EQ(raised["a"]["dtr"], true);
  EXPECT_EQ(raised["a"]["rts"], true);
  Json sent = ok("vsp_send_break", {{"id", "rfc2217-lab"}, {"side", "a"}});
  EXPECT_EQ(sent["b"]["counts"]["brk"], 1);
  // ser2net reports its device's modem lines (a pseudo-terminal's: none on):
  // side B is then the server's, not the user's.
  EXPECT_TRUE(eventually([&] { return ok("vsp_lines", {{"id", "rfc2217-lab"}})["b"]["driven"] == true; }));
  EXPECT_EQ(ok("vsp_lines", {{"id", "rfc2217-lab"}})["a"]["cts"], false);
  Json refused = ask("vsp_set_lines", {{"id", "rfc2217-lab"}, {"side", "b"}, {"dtr", true}});
  EXPECT_TRUE(refused.contains("error")) << refused.dump();
}

}  // namespace
}  // namespace movri

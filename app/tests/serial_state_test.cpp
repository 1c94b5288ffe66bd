// Each side's line settings and baud pacing through the headless host, with
// pyserial opening the ports as a serial program does.

#include "app/tests/headless_host.h"
#include "app/tests/serial_program.h"
#include "core/records.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace movri {
namespace {

using namespace movri::testing;
using Clock = std::chrono::steady_clock;

struct SerialStateTest : HeadlessHostTest {
  SerialProgram program;
  std::size_t events_seen = 0;

  PairRecord create(const std::string& name) {
    Json record = ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", name}}}});
    PairRecord pair;
    pair.id = record["id"];
    pair.port_a = record["port_a"];
    pair.port_b = record["port_b"];
    return pair;
  }
  // The payload of the first "vsp:serial" event from now on that satisfies wanted.
  std::optional<Json> serial_event(const std::function<bool(const Json&)>& wanted) {
    auto deadline = Clock::now() + 4s;
    while (Clock::now() < deadline) {
      auto events = host.events(events_seen + 1, deadline);
      for (; events_seen < events.size(); ++events_seen) {
        const Json& event = events[events_seen].first;
        if (event["event"] == "vsp:serial" && wanted(event["payload"])) return event["payload"];
      }
    }
    return std::nullopt;
  }
};


TEST_F(SerialStateTest, EachSideAsItsProgramSetItAndWhereTheyDiffer) {
  PairRecord pair = create("line");
  ASSERT_EQ(program.request("open " + pair.port_a + " 9600 1 0 0"), "ok");

  struct Step {
    std::string side_b;  // baud, stop bits, RTS/CTS, XON/XOFF as pyserial sets them
    Json b;
    Json mismatch;
  };
  const std::vector<Step> steps = {
      {"115200 1 0 0",
       Json::parse(R"({"baud_in":115200,"baud_out":115200,"data_bits":null,"parity":null,"stop_bits":1,"rts_cts":false,"xon_xoff":false})"),
       {"baud"}},
      {"9600 1 0 0",
       Json::parse(R"({"baud_in":9600,"baud_out":9600,"data_bits":null,"parity":null,"stop_bits":1,"rts_cts":false,"xon_xoff":false})"),
       Json::array()},
      {"9600 2 0 0",
       Json::parse(R"({"baud_in":9600,"baud_out":9600,"data_bits":null,"parity":null,"stop_bits":2,"rts_cts":false,"xon_xoff":false})"),
       {"stop_bits"}},
      {"9600 1 1 0",
       Json::parse(R"({"baud_in":9600,"baud_out":9600,"data_bits":null,"parity":null,"stop_bits":1,"rts_cts":true,"xon_xoff":false})"),
       {"flow_control"}},
      {"115200 2 0 1",
       Json::parse(R"({"baud_in":115200,"baud_out":115200,"data_bits":null,"parity":null,"stop_bits":2,"rts_cts":false,"xon_xoff":true})"),
       {"baud", "stop_bits", "flow_control"}},
  };
  const Json side_a =
      Json::parse(R"({"baud_in":9600,"baud_out":9600,"data_bits":null,"parity":null,"stop_bits":1,"rts_cts":false,"xon_xoff":false})");
  for (const auto& step : steps) {
    SCOPED_TRACE(step.side_b);
    ASSERT_EQ(program.request("open " + pair.port_b + " " + step.side_b), "ok");
    Json expected = Json::array({{{"id", "pty-line"}, {"a", side_a}, {"b", step.b}, {"mismatch", step.mismatch},
                                  {"pacing", false}}});
    EXPECT_EQ(ok("vsp_serial_state").dump(), expected.dump());
    auto event = serial_event([&](const Json& payload) { return payload == expected; });
    EXPECT_TRUE(event) << "no vsp:serial event with " << expected;
  }

  // A program may leave a side closed; its settings stay as it left them.
  ok("vsp_remove_pair", {{"id", "pty-line"}});
  EXPECT_EQ(ok("vsp_serial_state"), Json::array());
  EXPECT_TRUE(serial_event([](const Json& payload) { return payload.empty(); }));
}

// A remote pair's record, in the command's answer and in the event: side A as
// the program on the link set it, side B as ser2net confirmed it.
TEST_F(SerialStateTest, ARemotePairShowsWhatTheServerConfirmed) {
  DevicePty device;
  std::filesystem::create_directory(home.path() / "ser2net");
  SerialServer server(ServerKind::ser2net_rfc2217, home.path() / "ser2net", device.path);
  Json pair = ok("vsp_create_pair", {{"command",
                                      {{"provider", "rfc2217"},
                                       {"name", "lab"},
                                       {"port_a", nullptr},
                                       {"port_b", server.address()}}}});
  Json nothing_yet = ok("vsp_serial_state").at(0);
  EXPECT_EQ(nothing_yet["b"], nullptr);
  EXPECT_EQ(nothing_yet["refused"], Json::array());

  ASSERT_EQ(program.request("open " + pair["port_a"].get<std::string>() + " 115200 2 1 0"), "ok");
  const Json settings = Json::parse(
      R"({"baud_in":115200,"baud_out":115200,"data_bits":null,"parity":null,"stop_bits":2,"rts_cts":true,"xon_xoff":false})");
  Json expected = Json::array({{{"id", "rfc2217-lab"}, {"a", settings}, {"b", settings}, {"mismatch", Json::array()},
                                {"pacing", false}, {"remote", true}, {"refused", Json::array()}}});
  auto event = serial_event([&](const Json& payload) { return payload == expected; });
  EXPECT_TRUE(event) << "no vsp:serial event with " << expected;
  EXPECT_EQ(ok("vsp_serial_state").dump(), expected.dump());
  // Pacing is a PTY pair's: a remote pair's rate is the server's port.
  EXPECT_EQ(ask({{"id", 1}, {"cmd", "vsp_set_pacing"}, {"args", {{"id", "rfc2217-lab"}, {"on", true}}}})["error"],
            "端口对不存在: rfc2217-lab");
}

TEST_F(SerialStateTest, PacingSwitchAndItsErrors) {
  create("paced");
  struct Case {
    Json args;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {{{"id", "pty-paced"}, {"on", true}}, R"("pacing":true}})"},
      {{{"id", "pty-paced"}, {"on", false}}, R"("pacing":false}})"},
      {{{"id", "pty-other"}, {"on", true}}, R"("error":"端口对不存在: pty-other"})"},
      {{{"id", "com0com-1"}, {"on", true}}, R"("error":"端口对不存在: com0com-1"})"},
      {{{"on", true}}, R"(required key 'id' is missing"})"},
      {{{"id", "pty-paced"}}, R"(invalid argument 'on' for command vsp_set_pacing: required key 'on' is missing"})"},
      {{{"id", "pty-paced"}, {"on", "yes"}},
       R"(invalid argument 'on' for command vsp_set_pacing: expected a boolean, got string"})"},
  };
  for (const auto& c : cases) {
    std::string answer = ask({{"id", 1}, {"cmd", "vsp_set_pacing"}, {"args", c.args}}).dump();
    EXPECT_TRUE(answer.ends_with(c.answer)) << c.args << " answered " << answer;
  }
}

TEST_F(SerialStateTest, PacedAtNineThousandSixHundredBaud) {
  PairRecord pair = create("paced");
  ASSERT_EQ(program.request("open " + pair.port_a + " 9600 1 0 0"), "ok");
  UniqueFd side_b = open_port(pair.port_b);  // left at another rate: the sender's rate counts
  EXPECT_EQ(ok("vsp_set_pacing", {{"id", pair.id}, {"on", true}})["pacing"], true);

  // 8N1 at 9 600 baud carries 960 bytes a second: 1 920 bytes take 2 s.
  program.send("write " + pair.port_a + " 1920");
  std::string arrived = read_for(side_b.get(), 1, 3s);
  auto first = Clock::now();
  arrived += read_for(side_b.get(), 1919, 5s);
  auto last = Clock::now();
  EXPECT_EQ(program.answer(), "ok");
  ASSERT_EQ(arrived.size(), 1920u);
  for (std::size_t i = 0; i < arrived.size(); ++i) ASSERT_EQ(static_cast<unsigned char>(arrived[i]), i % 251) << i;
  // Timed from the first byte's arrival, which already took one chunk's line time (9 bytes).
  auto took = std::chrono::duration<double>(last - first).count();
  EXPECT_GE(took, 2.0 * 0.98);
  EXPECT_LE(took, 2.0 * 1.02);
}

TEST_F(SerialStateTest, RemovedPromptlyWhilePacedAtThreeHundredBaud) {
  PairRecord pair = create("slow");
  ASSERT_EQ(program.request("open " + pair.port_a + " 300 1 0 0"), "ok");
  UniqueFd side_b = open_port(pair.port_b);
  ok("vsp_set_pacing", {{"id", pair.id}, {"on", true}});
  // 4 096 bytes at 300 baud would take more than two minutes.
  ASSERT_EQ(program.request("write " + pair.port_a + " 4096"), "ok");
  ASSERT_EQ(read_for(side_b.get(), 1, 2s).size(), 1u);

  ok("vsp_remove_pair", {{"id", pair.id}});
  // Side B's master is closed: its reader sees the hangup.
  EXPECT_TRUE(eventually([&] {
    pollfd hangup{side_b.get(), POLLIN, 0};
    return ::poll(&hangup, 1, 0) == 1 && (hangup.revents & POLLHUP);
  }, 2s));
  EXPECT_FALSE(std::filesystem::exists(pair.port_a));
  EXPECT_EQ(ok("vsp_list_pairs"), Json::array());
}

}  // namespace
}  // namespace movri

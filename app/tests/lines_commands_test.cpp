// The user's side of a pair's lines through the headless host: DTR, RTS and
// RI set at a side read at the other as a null-modem cable wires them, and a
// break sent from a side arrives at the other side's program.

#include "app/tests/headless_host.h"
#include "base/base64.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>
#include <termios.h>

namespace movri {
namespace {

using namespace movri::testing;

struct LinesCommandsTest : HeadlessHostTest {};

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
  ok("vsp_monitor_start", {{"id", "rfc2217-lab"}});
  Json raised = ok("vsp_set_lines", {{"id", "rfc2217-lab"}, {"side", "a"}, {"dtr", true}, {"rts", true}});
  EXPECT_EQ(raised["a"]["dtr"], true);
  EXPECT_EQ(raised["a"]["rts"], true);
  // As a PTY pair's: in the monitor among the bytes, and told to those watching.
  std::vector<std::string> monitored;
  Json read_back = ok("vsp_monitor_read", {{"id", "rfc2217-lab"}});
  for (const Json& chunk : read_back["chunks"])
    if (chunk.contains("line")) monitored.push_back(chunk["line"]["name"].get<std::string>());
  EXPECT_EQ(monitored, (std::vector<std::string>{"dtr", "rts"}));
  bool told = false;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  for (std::size_t seen = 0; !told && std::chrono::steady_clock::now() < deadline;) {
    auto events = host.events(seen + 1, deadline);
    for (; seen < events.size(); ++seen) {
      const Json& event = events[seen].first;
      if (event["event"] != "vsp:lines") continue;
      for (const Json& pair : event["payload"])
        if (pair["id"] == "rfc2217-lab" && pair["a"]["dtr"] == true) told = true;
    }
  }
  EXPECT_TRUE(told);
  Json sent = ok("vsp_send_break", {{"id", "rfc2217-lab"}, {"side", "a"}});
  EXPECT_EQ(sent["b"]["counts"]["brk"], 1);
  // ser2net reports its device's modem lines (a pseudo-terminal's: none on):
  // side B is then the server's, not the user's.
  EXPECT_TRUE(eventually([&] { return ok("vsp_lines", {{"id", "rfc2217-lab"}})["b"]["driven"] == true; }));
  EXPECT_EQ(ok("vsp_lines", {{"id", "rfc2217-lab"}})["a"]["cts"], false);
  Json refused = ask("vsp_set_lines", {{"id", "rfc2217-lab"}, {"side", "b"}, {"dtr", true}});
  EXPECT_TRUE(refused.contains("error")) << refused.dump();
}

// A monitor entry in a few words: "A>B one", "A>B \0 (sent)", "A dtr on".
std::string entry_words(const Json& chunk) {
  bool from_a = chunk["dir"] == "a_to_b";
  if (chunk.contains("line")) {
    const Json& line = chunk["line"];
    return std::string(from_a ? "A " : "B ") + line["name"].get<std::string>() + (line["on"] == true ? " on" : " off");
  }
  auto data = base64_decode(chunk["data"].get<std::string>());
  return std::string(from_a ? "A>B " : "B>A ") + (data ? *data : "?") + (chunk["sent"] == true ? " (sent)" : "");
}

TEST_F(LinesCommandsTest, LineChangesAndBreaksAreMonitoredBetweenTheBytesTheyCameBetween) {
  Json pair = ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  UniqueFd a = open_port(pair["port_a"].get<std::string>());
  UniqueFd b = open_port(pair["port_b"].get<std::string>());
  ok("vsp_monitor_start", {{"id", "pty-dev"}});
  auto set = [this](const char* side, Json lines) {
    lines["id"] = "pty-dev";
    lines["side"] = side;
    ok("vsp_set_lines", lines);
  };
  // Each step, and the entries it adds to the monitor, in order.
  struct Step {
    std::function<void()> act;
    std::vector<std::string> entries;
  };
  const std::vector<Step> steps = {
      {[&] { write_all(a.get(), "one"); }, {"A>B one"}},
      {[&] { set("a", {{"dtr", true}}); }, {"A dtr on"}},
      {[&] { ok("vsp_send_break", {{"id", "pty-dev"}, {"side", "a"}, {"ms", 250}}); },
       {"A break_sent on", std::string("A>B \0 (sent)", 12)}},
      {[&] { set("b", {{"rts", true}, {"ri", true}}); }, {"B rts on", "B ri on"}},
      {[&] { write_all(b.get(), "back"); }, {"B>A back"}},
      {[&] { set("a", {{"dtr", false}}); }, {"A dtr off"}},
      {[&] { write_all(a.get(), "two"); }, {"A>B two"}},
  };
  auto monitored = [this] {
    std::vector<std::string> words;
    Json slice = ok("vsp_monitor_read", {{"id", "pty-dev"}});
    for (const Json& chunk : slice["chunks"]) words.push_back(entry_words(chunk));
    return words;
  };
  std::vector<std::string> expected;
  for (const Step& step : steps) {
    step.act();
    expected.insert(expected.end(), step.entries.begin(), step.entries.end());
    // The bytes are recorded once the bridge moved them: wait for them before the next step.
    EXPECT_TRUE(eventually([&] { return monitored() == expected; })) << expected.back();
  }
  ASSERT_EQ(monitored(), expected);

  // A line event keeps the byte chunk's members, then names itself.
  Json chunks = ok("vsp_monitor_read", {{"id", "pty-dev"}})["chunks"];
  std::vector<std::string> members;
  for (auto& [key, value] : chunks[1].items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"seq", "dir", "time_us", "data", "sent", "line"}));
  EXPECT_EQ(chunks[1]["data"], "");
  EXPECT_FALSE(chunks[0].contains("line"));

  // The text capture has them as lines of their own, in the same order, each with its time.
  Json saved = ok("vsp_monitor_save", {{"id", "pty-dev"}, {"format", "text"}});
  std::ifstream file(saved[0].get<std::string>());
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    ASSERT_GT(line.size(), 27u) << line;
    EXPECT_EQ(line[10], ' ');
    EXPECT_EQ(line[19], '.');
    lines.push_back(line.substr(27));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "A>B 6f 6e 65 |one|",
                       "A DTR on",
                       "B break received",
                       "A>B 00 |.| (sent)",
                       "B RTS on",
                       "B RI on",
                       "B>A 62 61 63 6b |back|",
                       "A DTR off",
                       "A>B 74 77 6f |two|",
                   }));

  // A raw capture holds the bytes alone.
  Json raw = ok("vsp_monitor_save", {{"id", "pty-dev"}, {"format", "raw"}});
  auto contents = [](const Json& path) {
    std::ifstream input(path.get<std::string>(), std::ios::binary);
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
  };
  EXPECT_EQ(contents(raw[0]), std::string("one\0two", 7));
  EXPECT_EQ(contents(raw[1]), "back");
}

// A change is told as it happens, not with the next figures: the tick emits
// vsp:stats and then vsp:lines, so told by the tick alone each change would
// come after a vsp:stats of its own. The changes are made in much less than
// the tick's second, so at most one tick falls among them.
TEST_F(LinesCommandsTest, AChangeIsToldAtOnceNotWithTheNextFigures) {
  ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "dev"}}}});
  auto deadline = std::chrono::steady_clock::now() + 10s;
  auto kinds_until = [&](std::size_t from, const std::function<bool(const Json&)>& found) {
    std::vector<std::string> kinds;
    for (std::size_t seen = from; std::chrono::steady_clock::now() < deadline;) {
      auto events = host.events(seen + 1, deadline);
      for (; seen < events.size(); ++seen) {
        const Json& event = events[seen].first;
        kinds.push_back(event["event"].get<std::string>());
        if (found(event)) return std::pair{kinds, seen + 1};
      }
    }
    return std::pair{kinds, std::size_t{0}};
  };
  // The tick has told of the new pair's idle lines.
  auto [first, after_first] = kinds_until(0, [](const Json& event) { return event["event"] == "vsp:lines"; });
  ASSERT_NE(after_first, 0u);
  struct Case {
    const char* side;
    Json change;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"a", {{"dtr", true}}, "dtr"},
      {"b", {{"rts", true}}, "rts"},
      {"b", {{"ri", true}}, "ri"},
      {"a", {{"dtr", false}}, "dtr"},
  };
  std::size_t from = after_first;
  std::ptrdiff_t figures_between = 0;
  for (const Case& c : cases) {
    Json args = c.change;
    args["id"] = "pty-dev";
    args["side"] = c.side;
    Json now = ok("vsp_set_lines", args);
    auto [kinds, next] = kinds_until(from, [&](const Json& event) {
      return event["event"] == "vsp:lines" && event["payload"].size() == 1 && event["payload"][0] == now;
    });
    ASSERT_NE(next, 0u) << c.side << " " << c.line;
    figures_between += std::count(kinds.begin(), kinds.end(), "vsp:stats");
    from = next;
  }
  EXPECT_LE(figures_between, 1);
}

}  // namespace
}  // namespace movri

// movri-vsp-headless as a script uses it: a child process spoken to in JSON lines.

#include "app/tests/headless_host.h"
#include "base/json.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

// Runs the headless host as a child process and checks what a script depends on: exact answers,
// their order, the periodic events, the removal of links when the host ends, and limits on what it
// queues. ask() writes one line and takes the next answer without looking at its id, so a test
// that has written requests with host.send reads those answers before it uses ask() again. home is
// declared before host, which needs its path. Tests that want a second host, a changed environment
// or a lower file limit start their own.
struct HeadlessTest : ::testing::Test {
  TempHome home;
  HeadlessHost host{home.path()};

  Json ask(std::string_view line) {
    host.send(line);
    auto answer = host.answer();
    if (!answer) throw std::runtime_error("no answer to " + std::string(line));
    return *answer;
  }
};

TEST_F(HeadlessTest, AnswersEachLine) {
  struct Case {
    std::string line;
    std::string answer;
  };
  // The id comes back as it was given, whether number, string or object. It is null where the
  // request has none, is not an object or cannot be parsed, which is why the deeply nested line
  // with id 13 is answered with null.
  const std::vector<Case> cases = {
      {R"({"id":1,"cmd":"vsp_status"})",
       R"j({"id":1,"ok":[{"kind":"pty","available":true,"detail":"openpty 伪终端(进程内转发,随进程退出消失)"},)j"
       R"j({"kind":"rfc2217","available":true,"detail":"远程串口: 本地链接经 RFC 2217 或 TCP 连到网络上的串口服务器(断线自动重连,随进程退出消失)"},)j"
       R"j({"kind":"device","available":true,"detail":"本地串口设备: 程序打开本地链接,字节经桥接到设备(拔出后保留链接,插回自动重开,随进程退出消失)"}]})j"},
      {R"({"id":"two","cmd":"vsp_list_pairs","args":{}})", R"({"id":"two","ok":[]})"},
      {R"({"id":{"n":3},"cmd":"vsp_remove_pair","args":{"id":"pty-vsp9"}})",
       R"({"id":{"n":3},"error":"端口对不存在: pty-vsp9"})"},
      {R"({"id":4,"cmd":"vsp_remove_pair"})",
       R"({"id":4,"error":"invalid argument 'id' for command vsp_remove_pair: required key 'id' is missing"})"},
      {R"({"id":5,"cmd":"vsp_install_driver"})", R"({"id":5,"error":"com0com 仅支持 Windows 平台"})"},
      {R"({"id":6,"cmd":"vsp_get_params","args":{"id":"com0com-3"}})", R"({"id":6,"ok":[{},{}]})"},
      {R"({"id":7,"cmd":"VSP_STATUS"})", R"({"id":7,"error":"command VSP_STATUS not found"})"},
      {R"({"cmd":"vsp_status","args":null})", R"({"id":null,"error":"\"args\" must be an object, got null"})"},
      {R"({"id":9,"cmd":7})", R"({"id":9,"error":"\"cmd\" must be a string, got number"})"},
      {R"({"id":10})", R"({"id":10,"error":"the request has no \"cmd\""})"},
      {R"(["id",11])", R"({"id":null,"error":"a request must be a JSON object, got array"})"},
      {R"({"id":12,)", R"({"id":null,"error":"the line is not valid JSON"})"},
      {"", R"({"id":null,"error":"the line is not valid JSON"})"},
      // 50 000 levels in about 100 KB: refused at the 65th, the host carries on.
      {R"({"id":13,"cmd":"vsp_status","args":{"x":)" + std::string(50000, '[') + std::string(50000, ']') + "}}",
       R"({"id":null,"error":"the line's JSON is nested deeper than 64 levels"})"},
      {R"({"id":)" + std::string(50000, '[') + std::string(50000, ']') + "}",
       R"({"id":null,"error":"the line's JSON is nested deeper than 64 levels"})"},
  };
  // Compares the whole text, so the order of keys and the escapes count too. All cases go to one
  // host in turn; each answer also shows that the bad lines before it did no lasting harm.
  for (const auto& c : cases) EXPECT_EQ(ask(c.line).dump(), c.answer) << c.line;
}

TEST_F(HeadlessTest, RemotePairsReportTheirConnection) {
  DevicePty device;
  fs::create_directory(home.path() / "server");
  SerialServer server(ServerKind::ser2net_rfc2217, home.path() / "server", device.path);
  std::string address = "rfc2217://127.0.0.1:" + std::to_string(server.port());
  // The name is null, so the host picks one itself: the first free is vsp0, which gives the id
  // rfc2217-vsp0 and a link of the same name.
  Json created = ask(R"({"id":1,"cmd":"vsp_create_pair","args":{"command":{"provider":"rfc2217","name":null,)"
                     R"("port_a":null,"port_b":")" + address + R"("}}})");
  ASSERT_TRUE(created.contains("ok")) << created;
  EXPECT_EQ(created["ok"]["id"], "rfc2217-vsp0");
  EXPECT_EQ(created["ok"]["port_a"], (home.link_dir() / "vsp0").string());
  EXPECT_EQ(created["ok"]["port_b"], address);
  UniqueFd link = open_port(home.link_dir() / "vsp0");
  write_all(link.get(), "ping");
  // The bytes reach the device only over a working connection, so this also makes sure that the
  // state asked for next is "connected".
  EXPECT_EQ(read_for(device.master.get(), 4), "ping");

  std::string connected = R"([{"id":"rfc2217-vsp0","address":")" + address +
                          R"(","state":"connected","detail":null,"retry_in_ms":null,"discarded_bytes":0,)"
                          // ser2net reports the lines of its pseudo-terminal device: all off.
                          R"("modem":{"cts":false,"dsr":false,"ri":false,"dcd":false}}])";
  Json state = ask(R"({"id":2,"cmd":"vsp_remote_state"})");
  EXPECT_EQ(state["ok"].dump(), connected) << state;
  // The newest "vsp:remote" event seen within the wait.
  auto last_remote_event = [&](std::chrono::milliseconds wait) {
    Json payload;
    // SIZE_MAX events never arrive, so the call lasts the full wait and returns what came. Each
    // match overwrites payload and the newest wins; with none, payload stays null.
    for (const auto& [event, at] : host.events(SIZE_MAX, std::chrono::steady_clock::now() + wait))
      if (event["event"] == "vsp:remote") payload = event["payload"];
    return payload;
  };
  EXPECT_EQ(last_remote_event(200ms).dump(), connected);

  server.kill();
  Json down;
  // empty() is true for null as well as for an empty list, so down[0] is read only when an event
  // with a record has come. The assignment keeps that event for the checks below.
  EXPECT_TRUE(eventually([&] { return !(down = last_remote_event(100ms)).empty() && down[0]["state"] == "reconnecting"; }));
  EXPECT_TRUE(down[0]["detail"].is_string()) << down;
  EXPECT_TRUE(down[0]["retry_in_ms"].is_number()) << down;
  Json retried = ask(R"({"id":4,"cmd":"vsp_remote_retry","args":{"id":"rfc2217-vsp0"}})");
  EXPECT_EQ(retried["ok"]["state"], "reconnecting") << retried;
  // Trying now, or (on loopback) already refused again, with a pause of 1 s.
  EXPECT_TRUE(retried["ok"]["retry_in_ms"].is_null() || retried["ok"]["retry_in_ms"] <= 1000) << retried;

  EXPECT_EQ(ask(R"({"id":3,"cmd":"vsp_remove_pair","args":{"id":"rfc2217-vsp0"}})").dump(), R"({"id":3,"ok":null})");
  // The last pair's removal is reported as an empty list. A wait without an event gives "null" and
  // not "[]", so silence does not pass for it.
  EXPECT_TRUE(eventually([&] { return last_remote_event(100ms).dump() == "[]"; }));
  EXPECT_FALSE(fs::is_symlink(home.link_dir() / "vsp0"));
}

TEST_F(HeadlessTest, EventsGoOnWhileARemoteCreationWaits) {
  // The creation waits its 5 s for a telnet answer that never comes: the
  // statistics keep coming meanwhile, and the listing written after it is
  // answered after it, as requests take effect in the order written. (Many
  // clients' creations waiting at once: the service's tests.)
  SilentServer silent;
  auto sent = std::chrono::steady_clock::now();
  host.send(R"({"id":1,"cmd":"vsp_create_pair","args":{"command":{"provider":"rfc2217","port_b":"rfc2217://127.0.0.1:)" +
            std::to_string(silent.port) + R"("}}})");
  host.send(R"({"id":"list","cmd":"vsp_list_pairs"})");
  // Longer than the 5 s the creation itself waits, so that the host's own error arrives before the
  // test gives up.
  auto failed = host.answer(10s);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ((*failed)["id"], 1);
  EXPECT_TRUE(failed->contains("error")) << *failed;
  // Taken once the creation's error is here, so sent and answered enclose the time the creation
  // was waiting.
  auto answered = std::chrono::steady_clock::now();
  EXPECT_EQ(host.answer()->dump(), R"({"id":"list","ok":[]})");
  int stats_while_waiting = 0;
  for (const auto& [event, at] : host.events(0, std::chrono::steady_clock::now()))
    if (event["event"] == "vsp:stats" && at > sent && at < answered) ++stats_while_waiting;
  // Statistics come once a second, so about five are due in the 5 s; asking for three leaves room
  // for a slow machine.
  EXPECT_GE(stats_while_waiting, 3);
}

TEST_F(HeadlessTest, RequestsTakeEffectInTheOrderWritten) {
  // Written at once, each removal follows the creation of its pair.
  std::string lines;
  for (int i = 0; i < 30; ++i) {
    std::string name = "x" + std::to_string(i);
    lines += R"({"id":"create )" + name + R"(","cmd":"vsp_create_pair","args":{"command":{"provider":"pty","name":")" +
             name + "\"}}}\n";
    lines += R"({"id":"remove )" + name + R"(","cmd":"vsp_remove_pair","args":{"id":"pty-)" + name + "\"}}\n";
  }
  // All 60 lines go out in one write, so the host has later requests at hand while it works on
  // earlier ones. A removal that overtook its creation would answer with an error and leave the
  // pair behind.
  host.send_bytes(lines);
  for (int i = 0; i < 30; ++i) {
    std::string name = "x" + std::to_string(i);
    for (std::string step : {"create ", "remove "}) {
      auto answer = host.answer();
      ASSERT_TRUE(answer.has_value()) << step << name;
      EXPECT_EQ((*answer)["id"], step + name);  // answers come in the same order
      EXPECT_TRUE(answer->contains("ok")) << *answer;
    }
  }
  // Both the list and the link folder must be empty, which shows that each removal found its pair.
  EXPECT_EQ(ask(R"({"id":"list","cmd":"vsp_list_pairs"})").dump(), R"({"id":"list","ok":[]})");
  EXPECT_TRUE(fs::is_empty(home.link_dir()));
}

TEST_F(HeadlessTest, StatsEverySecondFromStart) {
  auto events = host.events(2, std::chrono::steady_clock::now() + 3s);
  ASSERT_EQ(events.size(), 2u);
  for (const auto& [event, at] : events) EXPECT_EQ(event.dump(), R"({"event":"vsp:stats","payload":[]})");
  // The times are those of arrival at the test, so the gap may be somewhat off one second. The
  // upper bound stays below two seconds, so a skipped event is noticed.
  EXPECT_GE(events[1].second - events[0].second, 900ms);
  EXPECT_LT(events[1].second - events[0].second, 1900ms);
}

TEST_F(HeadlessTest, EndOfInputClosesEveryPair) {
  Json created = ask(R"({"id":1,"cmd":"vsp_create_pair","args":{"command":{"provider":"pty","name":"demo"}}})");
  ASSERT_TRUE(created.contains("ok")) << created;
  fs::path link_a = created["ok"]["port_a"].get<std::string>();
  fs::path link_b = created["ok"]["port_b"].get<std::string>();
  {
    UniqueFd a = open_port(link_a);
    UniqueFd b = open_port(link_b);
    // Traffic first shows that the links work. Both ports are closed again at the end of the
    // block, before the input ends.
    write_all(a.get(), "ping");
    EXPECT_EQ(read_for(b.get(), 4), "ping");
  }
  // A creation still running when input ends is answered, then closed too.
  host.send(R"({"id":2,"cmd":"vsp_create_pair","args":{"command":{"provider":"pty"}}})");
  // Ends the input straight after the request, without waiting for its answer, so the creation may
  // still be under way when the host sees the end.
  host.end_input();
  auto second = host.answer();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*second)["id"], 2);
  EXPECT_EQ(host.exit_status(), 0);
  // The folder must be empty of both pairs, the one that was in use and the one created last.
  EXPECT_TRUE(fs::is_empty(home.link_dir()));
}

TEST_F(HeadlessTest, TerminationSignalsCloseEveryPair) {
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    // A host ends with the signal it gets, so each signal needs a new one, with a HOME of its own
    // so that links left by one cannot affect the next.
    TempHome own_home;
    HeadlessHost own(own_home.path());
    own.send(R"({"id":1,"cmd":"vsp_create_pair","args":{"command":{"provider":"pty"}}})");
    auto created = own.answer();
    ASSERT_TRUE(created && created->contains("ok")) << number;
    own.signal(number);
    // The host has to end by itself with status 0. Ended by the signal's default action it would
    // leave its links in place.
    EXPECT_EQ(own.exit_status(), 0) << number;
    EXPECT_TRUE(fs::is_empty(own_home.link_dir())) << number;
  }
}

TEST(HeadlessSignals, TerminationEndsTheHostWhileNobodyReadsItsOutput) {
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    TempHome home;
    HeadlessHost host(home.path(), {"MOVRI_VSP_TEST_TIMEOUT_MS=200"});
    host.send(R"({"id":1,"cmd":"vsp_create_pair","args":{"command":{"provider":"pty"}}})");
    auto created = host.answer();
    ASSERT_TRUE(created && created->contains("ok")) << number;
    // Answers far more than the pipe holds, none read, until the host stops taking requests.
    for (int i = 0; i < 400; ++i) {
      // The id is echoed in the answer, so each answer is over 3 KB. 400 of them come to 1.2 MB,
      // against the 64 KiB a Linux pipe holds by default.
      std::string id = std::to_string(i) + ":" + std::string(3000, 'x');
      // Stops as soon as the host has taken nothing for 500 ms: by then its output is stuck and it
      // has stopped reading as well.
      if (!host.send_unless_refused(Json({{"id", id}, {"cmd", "vsp_list_pairs"}}).dump(), 500ms)) break;
    }
    host.signal(number);
    // The answers are still unread here, so a host that tried to deliver them all before ending
    // would not be done within 3 s.
    EXPECT_EQ(host.exit_status(3s), 0) << number;
    EXPECT_TRUE(fs::is_empty(home.link_dir())) << number;
  }
}

// Two hosts of one user: each keeps to its own links, whatever the other asks for.
TEST_F(HeadlessTest, TwoHostsShareTheLinkFolder) {
  // Started with the same HOME as the fixture's host, so the two share one link folder.
  HeadlessHost other(home.path());
  auto ask_other = [&](std::string_view line) {
    other.send(line);
    auto answer = other.answer();
    if (!answer) throw std::runtime_error("no answer to " + std::string(line));
    return *answer;
  };
  const std::string create_demo = R"({"id":1,"cmd":"vsp_create_pair","args":{"command":{"provider":"pty","name":"demo"}}})";
  const std::string create_any = R"({"id":2,"cmd":"vsp_create_pair","args":{"command":{"provider":"pty"}}})";
  Json demo = ask(create_demo);
  ASSERT_TRUE(demo.contains("ok")) << demo;
  // The name is taken although this host has no such pair of its own, and the message names the
  // process that holds it.
  EXPECT_EQ(ask_other(create_demo).dump(),
            Json({{"id", 1},
                  {"error", "解析失败: 端口对名称已被另一个进程使用: demo (pid " + std::to_string(host.pid()) +
                                " movri-vsp-headless)"}})
                .dump());
  Json mine = ask(create_any);
  Json theirs = ask_other(create_any);
  ASSERT_TRUE(mine.contains("ok") && theirs.contains("ok")) << mine << theirs;
  EXPECT_EQ(mine["ok"]["id"], "pty-vsp0");
  // Automatic names skip those held by the other process: vsp0 went to the first host, so this one
  // gets vsp1.
  EXPECT_EQ(theirs["ok"]["id"], "pty-vsp1");
  fs::path their_a = theirs["ok"]["port_a"].get<std::string>();
  fs::path their_b = theirs["ok"]["port_b"].get<std::string>();
  // Remembers where the link points. Comparing the target later also notices a link that was
  // removed and made anew for another terminal.
  fs::path their_device_a = fs::read_symlink(their_a);

  // Removing demo here, and this host's end, leave the other's links as they were.
  EXPECT_EQ(ask(R"({"id":3,"cmd":"vsp_remove_pair","args":{"id":"pty-demo"}})").dump(), R"({"id":3,"ok":null})");
  host.signal(SIGHUP);
  EXPECT_EQ(host.exit_status(), 0);
  EXPECT_EQ(fs::read_symlink(their_a), their_device_a);
  {
    UniqueFd a = open_port(their_a);
    UniqueFd b = open_port(their_b);
    write_all(a.get(), "still theirs");
    EXPECT_EQ(read_for(b.get(), 12), "still theirs");
  }
  // What this host had is free again for the other.
  Json taken_over = ask_other(create_demo);
  EXPECT_EQ(taken_over["ok"]["id"], "pty-demo") << taken_over;
  other.end_input();
  EXPECT_EQ(other.exit_status(), 0);
  EXPECT_TRUE(fs::is_empty(home.link_dir()));
  // The lock folder must be empty as well, since a lock left behind could keep a name taken.
  EXPECT_TRUE(fs::is_empty(home.path() / ".movri" / "vsp.locks"));
}

// A host that was killed could not remove its links: the next one to want
// those names replaces them, and nothing is left once it is done.
TEST_F(HeadlessTest, LinksOfAKilledHostAreReplaced) {
  Json killed = ask(R"({"id":1,"cmd":"vsp_create_pair","args":{"command":{"provider":"pty"}}})");
  ASSERT_TRUE(killed.contains("ok")) << killed;
  // SIGKILL cannot be caught, so the host has no chance to remove its links.
  host.signal(SIGKILL);
  // Death by a signal is reported the way shells do it, as 128 plus its number: 128 + 9 = 137.
  EXPECT_EQ(host.exit_status(), 128 + SIGKILL);
  // symlink_status looks at the link itself and does not follow it. The terminal it points to went
  // away with the host, but the link is still there.
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(killed["ok"]["port_a"].get<std::string>())));

  HeadlessHost next(home.path());
  next.send(R"({"id":1,"cmd":"vsp_create_pair","args":{"command":{"provider":"pty"}}})");
  auto created = next.answer();
  ASSERT_TRUE(created && created->contains("ok")) << created.value_or(Json());
  // The new host gets vsp0 again, so a link left by a dead process does not count as a name in
  // use.
  EXPECT_EQ((*created)["ok"]["id"], "pty-vsp0");
  UniqueFd a = open_port((*created)["ok"]["port_a"].get<std::string>());
  UniqueFd b = open_port((*created)["ok"]["port_b"].get<std::string>());
  // Sent from B to A over the new links; a link still pointing to the old terminal could not carry
  // this.
  write_all(b.get(), "new owner");
  EXPECT_EQ(read_for(a.get(), 9), "new owner");
  next.end_input();
  EXPECT_EQ(next.exit_status(), 0);
  EXPECT_TRUE(fs::is_empty(home.link_dir()));
  EXPECT_TRUE(fs::is_empty(home.path() / ".movri" / "vsp.locks"));
}

TEST_F(HeadlessTest, PairsCarryBytesWhileNobodyReadsTheOutput) {
  Json created = ask(R"({"id":0,"cmd":"vsp_create_pair","args":{"command":{"provider":"pty","name":"demo"}}})");
  ASSERT_TRUE(created.contains("ok")) << created;
  UniqueFd a = open_port(created["ok"]["port_a"].get<std::string>());
  UniqueFd b = open_port(created["ok"]["port_b"].get<std::string>());

  // Answers far larger than the pipe to the test: the host's output stalls at once.
  std::set<std::string> asked;
  // 16 ids of 100000 characters are echoed in the answers, about 1.6 MB in all. The number in
  // front keeps the ids distinct, which the set needs.
  for (int i = 1; i <= 16; ++i) {
    std::string id = std::to_string(i) + ":" + std::string(100000, 'x');
    asked.insert(id);
    host.send(Json({{"id", id}, {"cmd", "vsp_list_pairs"}}).dump());
  }

  // Meanwhile "vsp:stats" comes due every second, and traffic flows both ways.
  std::string chunk(4096, 'a');
  // Five seconds let several statistics events come due while the output is blocked.
  auto stall_ends = std::chrono::steady_clock::now() + 5s;
  std::uint64_t carried = 0;
  while (std::chrono::steady_clock::now() < stall_ends) {
    write_all(a.get(), chunk);
    // Each chunk is read before the next is written, so at most 4096 bytes are on their way at a
    // time. ASSERT_TRUE is used so that a failure does not print both long strings.
    ASSERT_TRUE(read_for(b.get(), chunk.size(), 3s) == chunk) << "A to B stopped after " << carried << " bytes";
    write_all(b.get(), chunk);
    ASSERT_TRUE(read_for(a.get(), chunk.size(), 3s) == chunk) << "B to A stopped after " << carried << " bytes";
    carried += 2 * chunk.size();
  }

  // Then every answer arrives, with only the newest waiting statistics among them.
  std::set<std::string> answered;
  while (answered.size() < asked.size()) {
    auto answer = host.answer(10s);
    ASSERT_TRUE(answer.has_value()) << answered.size() << " of " << asked.size() << " answers arrived";
    ASSERT_TRUE(answer->contains("ok")) << answer->dump().substr(0, 200);
    // Collected as a set, so this test checks that each answer comes, not in which order.
    answered.insert((*answer)["id"].get<std::string>());
  }
  EXPECT_EQ(answered, asked);
  auto events = host.events(0, std::chrono::steady_clock::now());
  // About five events came due during the stall. Allowed are the newest one that waited and a few
  // from just before it or during the reading.
  EXPECT_LE(events.size(), 3u) << "statistics piled up while the output was not read";
  // The host still answers, and its one pair is still there.
  EXPECT_EQ(ask(R"({"id":"after","cmd":"vsp_list_pairs"})")["ok"].size(), 1u);
}

TEST_F(HeadlessTest, WhatWaitsForASlowReaderIsBounded) {
  // Requests keep coming while nobody reads the answers: the host stops taking
  // them after a bounded number instead of queueing answers without end.
  std::set<std::string> sent;
  // 2000 is only a stop for a host that never refuses; the test expects the loop to break far
  // earlier.
  while (sent.size() < 2000) {
    std::string id = std::to_string(sent.size()) + ":" + std::string(3000, 'x');
    // The host counts as no longer reading once a line finds no room for 2 s. That id is not
    // added, so sent holds only requests that must be answered.
    if (!host.send_unless_refused(Json({{"id", id}, {"cmd", "vsp_list_pairs"}}).dump(), 2s)) break;
    sent.insert(id);
  }
  EXPECT_LT(sent.size(), 400u) << "the host kept taking requests nobody read the answers to";

  std::set<std::string> answered;
  // Reading the answers lets the host go on, and each request it had taken must be answered,
  // however long it waited.
  while (answered.size() < sent.size()) {
    auto answer = host.answer();
    ASSERT_TRUE(answer.has_value()) << answered.size() << " of " << sent.size() << " answers arrived";
    answered.insert((*answer)["id"].get<std::string>());
  }
  EXPECT_EQ(answered, sent);
}

TEST_F(HeadlessTest, ALineTooLongIsRefusedAndTheHostCarriesOn) {
  // 1 << 20 is 1048576 bytes, the limit named in the refusal; the newline is not counted.
  constexpr std::size_t longest = 1 << 20;
  const std::string too_long =
      R"({"id":null,"error":"the line is longer than 1048576 bytes; it was skipped up to its newline"})";
  std::string request = R"({"id":1,"cmd":"vsp_status"})";
  // Blanks after the closing brace are valid JSON, so the request keeps its meaning while the line
  // gets exactly as long as allowed. With one blank more it is refused.
  std::string longest_request = request + std::string(longest - request.size(), ' ');
  EXPECT_TRUE(ask(longest_request).contains("ok"));
  EXPECT_EQ(ask(longest_request + " ").dump(), too_long);

  // The refusal comes while the line is still arriving, and the rest of it is skipped.
  host.send_bytes(std::string(2 * longest, '{'));
  auto refused = host.answer();
  ASSERT_TRUE(refused.has_value()) << "no answer until the line ends";
  EXPECT_EQ(refused->dump(), too_long);
  // 8 MiB more of the same line must bring no second refusal. If one came, the next ask() would
  // take it for its own answer and fail.
  host.send_bytes(std::string(8 * longest, '{'));
  // The newline after the three braces ends the long line, so the request that follows is the
  // first the host reads as a line of its own.
  EXPECT_EQ(ask(R"(}}}
{"id":2,"cmd":"vsp_list_pairs"})").dump(), R"({"id":2,"ok":[]})");
}

// Desktops start programs with a soft limit of 1 024 open files: a thousand
// pairs must still fit, and each must carry bytes both ways.
TEST(HeadlessManyPairs, AThousandPairsUnderTheUsualOpenFileLimit) {
  rlimit inherited{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &inherited), 0);
  // The soft limit can be raised only up to the hard one, so under a low hard limit the pairs
  // could not fit.
  if (inherited.rlim_max < 8192) GTEST_SKIP() << "hard open-file limit below 8192";
  TempHome home;
  rlimit usual = inherited;
  // A PTY pair has two terminals, so a thousand pairs need some 2000 descriptors at the least. One
  // process cannot hold them under 1024 and has to raise its own soft limit.
  usual.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
  HeadlessHost host(home.path());  // inherits the usual limit
  // A child takes over its parent's limits when it is started, so the lowered limit has to be set
  // before the host is made. The test itself gets its former limit back at once.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &inherited), 0);

  constexpr int pair_count = 1000;
  // All requests are written before the first answer is read; the short answers carry the host's
  // own choice of names.
  for (int i = 0; i < pair_count; ++i)
    host.send(R"({"id":)" + std::to_string(i) + R"(,"cmd":"vsp_create_pair","args":{"command":{"provider":"pty"}}})");
  std::vector<Json> pairs;
  for (int i = 0; i < pair_count; ++i) {
    auto answer = host.answer(30s);
    ASSERT_TRUE(answer.has_value()) << "no answer after " << i;
    ASSERT_TRUE(answer->contains("ok")) << answer->dump();
    pairs.push_back((*answer)["ok"]);
  }
  // Runs only after all pairs exist, so the first is tested with 999 others open. Both ports close
  // at the end of each turn, so the test holds no more than two at a time.
  for (const auto& pair : pairs) {
    UniqueFd a = open_port(pair["port_a"].get<std::string>());
    UniqueFd b = open_port(pair["port_b"].get<std::string>());
    write_all(a.get(), "ab");
    ASSERT_EQ(read_for(b.get(), 2), "ab") << pair["id"];
    write_all(b.get(), "ba");
    ASSERT_EQ(read_for(a.get(), 2), "ba") << pair["id"];
  }
}

}  // namespace
}  // namespace movri

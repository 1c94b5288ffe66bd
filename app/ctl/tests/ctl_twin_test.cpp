// movri-vsp-ctl replay with a real Modbus RTU client and server (pymodbus):
// a session recorded through a pair's monitor is played back to the same
// client, a changed request is caught at its byte, and a rule file answers
// a read with the CRC it computes.

#include "app/ctl/tests/ctl_session.h"
#include "app/tests/service_process.h"
#include "core/twins/checksum.h"
#include "core/twins/twin_bytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <map>

namespace movri::testing {
namespace {

namespace fs = std::filesystem;

// Plays the parts of a serial link as separate child processes on the pair dev and judges them by
// their output and exit status. record() runs a real server at side B with the monitor on, puts
// the client's reads to it from side A, stops the server and returns the saved file. A replay then
// takes side B in the server's place, and the same client asks again, so the two outputs can be
// compared. Other tests write their recording or rules by hand, or replay at a port of a pair made
// by the run command.
class CtlTwinTest : public CtlSessionTest<> {
 protected:
  // The tool and the links call the pair dev; requests sent through client_ name it by the id
  // pty-dev.
  CtlTwinTest() : CtlSessionTest({.pair = "dev", .client = true}) {}

  // side is the lower-case letter, so "a" gives the link dev-a.
  fs::path link(const std::string& side) const { return folders_.home.link_dir() / ("dev-" + side); }

  // The client's reads, each "ADDRESS COUNT", against side A.
  Finished modbus_client(const std::vector<std::string>& reads) {
    std::vector<std::string> arguments{"/usr/bin/python3", MOVRI_MODBUS_PEER, "client", link("a").string()};
    // Address and count are separate entries: {"0", "2", "3", "4"} makes two reads, two registers
    // from 0 and four from 3.
    arguments.insert(arguments.end(), reads.begin(), reads.end());
    return run_program(arguments, environment());
  }

  // A session of the real server at side B, saved by the monitor as a recording.
  fs::path record(const std::vector<std::string>& reads, std::string& answers) {
    // The monitor is started before server and client, so the first request is already in the
    // recording.
    client_->ask(R"({"id":1,"cmd":"vsp_monitor_start","args":{"id":"pty-dev"}})");
    CtlProcess server({"/usr/bin/python3", MOVRI_MODBUS_PEER, "server", link("b").string()}, environment());
    // pyserial empties the port's input as it opens it: ask once it has.
    EXPECT_TRUE(eventually([&] { return holds_open(server.pid(), fs::canonical(link("b"))); }, 20s));
    Finished session = modbus_client(reads);
    EXPECT_EQ(session.status, 0) << session.out << session.err;
    answers = session.out;
    // finish() waits for the server to be gone, which leaves side B to the replay that a test
    // starts next.
    server.signal(SIGTERM);
    server.finish(10s);
    Json saved = client_->ask(R"({"id":2,"cmd":"vsp_monitor_save","args":{"id":"pty-dev","format":"twin"}})");
    client_->ask(R"({"id":3,"cmd":"vsp_monitor_stop","args":{"id":"pty-dev"}})");
    EXPECT_TRUE(saved.contains("ok")) << saved.dump();
    // The answer's "ok" is a list; its first entry is the path of the saved recording.
    return saved["ok"][0].get<std::string>();
  }

  // Compares the targets of the process's descriptors in /proc with device. Those targets are
  // resolved paths, so device must be canonical: the link dev-b itself would never match.
  static bool holds_open(pid_t pid, const fs::path& device) {
    // With an error code given, a process that has already ended yields an empty listing and so
    // false, not an exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      // A descriptor may be closed between the listing and this read; the empty path that results
      // matches no device.
      std::error_code unreadable;
      if (fs::read_symlink(entry.path(), unreadable) == device) return true;
    }
    return false;
  }
};

TEST_F(CtlTwinTest, AReplayAnswersTheClientAsTheServerDid) {
  std::string answers;
  fs::path recording = record({"0", "2", "3", "4"}, answers);
  // Register n of the server holds 42 + n, so two from 0 read 42 43 and four from 3 read 45 to 48.
  // Checking the literal text first keeps the later comparisons from passing on two empty outputs.
  ASSERT_EQ(answers, "0: 42 43\n3: 45 46 47 48\n");

  CtlProcess replay({MOVRI_CTL, "replay", "dev", recording.string()}, environment());
  Finished again = modbus_client({"0", "2", "3", "4"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, answers);
  // No signal is sent: the replay has to end by itself once both recorded answers are played.
  Finished played = replay.finish(10s);
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.out, "dev: the recording was played to its end (2 answers)\n");

  // At once, as fast as the client asks.
  CtlProcess quick({MOVRI_CTL, "replay", "dev", recording.string(), "--at-once"}, environment());
  EXPECT_EQ(modbus_client({"0", "2", "3", "4"}).out, answers);
  EXPECT_EQ(quick.finish(10s).status, 0);
}

TEST_F(CtlTwinTest, AChangedRequestIsReportedAtItsByte) {
  std::string answers;
  fs::path recording = record({"0", "2", "3", "4"}, answers);

  CtlProcess replay({MOVRI_CTL, "replay", "dev", recording.string()}, environment());
  // The first read is as recorded and still gets its answer; the second asks for five registers
  // where the recording has four.
  Finished changed = modbus_client({"0", "2", "3", "5"});
  EXPECT_EQ(changed.out, "0: 42 43\n3: failed\n");
  Finished played = replay.finish(10s);
  EXPECT_EQ(played.status, 1);
  // The second request (after the 8 bytes of the first) differs in the low byte of its count.
  std::string recorded_tail = "\x04";
  // The report shows each side from the differing byte on: the count's low byte and the two CRC
  // bytes, which differ too because the CRC covers the count. A request is unit, function, two
  // address bytes, two count bytes and two CRC bytes, so that byte is at 8 + 5 = 13. The length 6
  // is given because the bytes hold NULs, at the first of which a plain literal would end.
  recorded_tail += checksum_bytes(Checksum::crc16_modbus, std::string("\x01\x03\x00\x03\x00\x04", 6));
  std::string received_tail = "\x05";
  received_tail += checksum_bytes(Checksum::crc16_modbus, std::string("\x01\x03\x00\x03\x00\x05", 6));
  EXPECT_NE(played.err.find("movri-vsp-ctl: dev: the program sent something else at byte offset 13 (line 4 of "
                            "the recording)\n"),
            std::string::npos)
      << played.err;
  EXPECT_NE(played.err.find("  recorded: " + hex_text(recorded_tail) + "  " + quoted_text(recorded_tail) + "\n"),
            std::string::npos)
      << played.err;
  EXPECT_NE(played.err.find("  received: " + hex_text(received_tail) + "  " + quoted_text(received_tail) + "\n"),
            std::string::npos)
      << played.err;
}

TEST_F(CtlTwinTest, RulesAnswerAReadOfHoldingRegistersWithItsCrc) {
  fs::path rules = folders_.home.path() / "device.rules";
  // The group catches the unit byte, which $1 sends back, and the two dots at the end take the
  // request's CRC whatever it is. In the answer 04 is the number of data bytes, 00 07 is 7 and 01
  // 09 is 265. The backslashes are doubled so that the file holds the text \x03, not the byte.
  std::ofstream(rules) << "# two holding registers from address 0, whichever unit is asked\n"
                          "on /(.)\\x03\\x00\\x00\\x00\\x02../ send $1 03 04 00 07 01 09 crc16\n";
  CtlProcess twin({MOVRI_CTL, "replay", "dev", "--rules", rules.string()}, environment());
  // The same read twice: a rule has to go on answering after its first match.
  Finished read = modbus_client({"0", "2", "0", "2"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "0: 7 265\n0: 7 265\n");
  twin.signal(SIGTERM);
  EXPECT_EQ(twin.finish(10s).status, 0) << "rules alone answer until they are stopped";
}

// The two commands of the README: the monitor's output as it is, then its replay.
TEST_F(CtlTwinTest, WhatTheMonitorShowsIsARecording) {
  CtlProcess monitor({MOVRI_CTL, "monitor", "dev"}, environment());
  // The client may ask only once the service reports the monitor as running, or the first lines
  // could be missed.
  ASSERT_TRUE(eventually(
      [&] { return client_->ask(R"({"id":1,"cmd":"vsp_monitor_status"})")["ok"].size() == 1; }));
  CtlProcess server({"/usr/bin/python3", MOVRI_MODBUS_PEER, "server", link("b").string()}, environment());
  ASSERT_TRUE(eventually([&] { return holds_open(server.pid(), fs::canonical(link("b"))); }, 20s));
  Finished session = modbus_client({"1", "3"});
  ASSERT_EQ(session.out, "1: 43 44 45\n") << session.err;
  std::string shown;
  // One read makes two lines, the request and its answer. stdout_line gives them without their
  // line end, so it is put back for the capture to be a proper file.
  for (int line = 0; line < 2; ++line) {
    auto text = monitor.stdout_line(10s);
    ASSERT_TRUE(text);
    shown += *text + "\n";
  }
  // An interrupt is the normal way to end a monitor, hence the status 0.
  monitor.signal(SIGINT);
  EXPECT_EQ(monitor.finish(10s).status, 0);
  server.signal(SIGTERM);
  server.finish(10s);
  fs::path capture = folders_.home.path() / "dev.txt";
  std::ofstream(capture) << shown;

  CtlProcess replay({MOVRI_CTL, "replay", "dev", capture.string(), "--at-once"}, environment());
  EXPECT_EQ(modbus_client({"1", "3"}).out, session.out);
  EXPECT_EQ(replay.finish(10s).status, 0) << shown;
}

// The recording's line changes of the twin's side reach the pair's lines, in
// their place among the bytes.
TEST_F(CtlTwinTest, TheRecordedLineChangesArePlayed) {
  fs::path recording = folders_.home.path() / "modem.twin";
  // The client's ATD sets off what follows it. Both line changes stand before CONNECT, so they are
  // due before those bytes are sent.
  std::ofstream(recording) << "0.000 A>B \"ATD\\r\"\n"
                              "0.001 B DTR on\n"
                              "0.001 B RI on\n"
                              "0.002 B>A \"CONNECT\\r\"\n";
  CtlProcess replay({MOVRI_CTL, "replay", "dev", recording.string(), "--at-once"}, environment());
  UniqueFd a = open_port(link("a"));
  write_all(a.get(), "ATD\r");
  // CONNECT and its carriage return are 8 bytes. Having them all means the line changes were
  // already played, so the state below is asked for without waiting.
  EXPECT_EQ(read_for(a.get(), 8, 10s), "CONNECT\r");
  Json lines = client_->ask(R"({"id":4,"cmd":"vsp_lines","args":{"id":"pty-dev"}})")["ok"];
  EXPECT_TRUE(lines["b"]["dtr"].get<bool>()) << lines.dump();
  EXPECT_TRUE(lines["b"]["ri"].get<bool>()) << lines.dump();
  // The pair crosses its lines as a null modem does: DTR set at B is seen as DSR at A.
  EXPECT_TRUE(lines["a"]["dsr"].get<bool>()) << lines.dump();
  EXPECT_EQ(replay.finish(10s).status, 0);
}

// Without the service: run makes the pair, replay --port plays side B at its link.
TEST_F(CtlTwinTest, AReplayPlaysAtAPort) {
  std::string answers;
  fs::path recording = record({"0", "2"}, answers);
  CtlProcess bench({MOVRI_CTL, "run", "bench"}, environment());
  std::map<std::string, std::string> links;
  // run prints one NAME=PATH line for each side; the text is split at the first equals sign, so
  // the map gives the path by name.
  for (int line = 0; line < 2; ++line) {
    auto text = bench.stdout_line(10s);
    ASSERT_TRUE(text);
    links[text->substr(0, text->find('='))] = text->substr(text->find('=') + 1);
  }
  // The recording was made on the pair dev and is played on another pair, so it must not depend on
  // where it was taken.
  CtlProcess twin({MOVRI_CTL, "replay", "--port", links["MOVRI_VSP_BENCH_B"], recording.string()}, environment());
  Finished read =
      run_program({"/usr/bin/python3", MOVRI_MODBUS_PEER, "client", links["MOVRI_VSP_BENCH_A"], "0", "2"}, environment());
  EXPECT_EQ(read.out, answers) << read.err;
  Finished played = twin.finish(10s);
  EXPECT_EQ(played.status, 0) << played.err;
  // At a port the messages begin with the port's path instead of a pair's name.
  EXPECT_EQ(played.out, links["MOVRI_VSP_BENCH_B"] + ": the recording was played to its end (1 answer)\n");
  bench.signal(SIGTERM);
  EXPECT_EQ(bench.finish(10s).status, 0);
}

TEST_F(CtlTwinTest, BadFilesAreNamedWithTheirLine) {
  fs::path rules = folders_.home.path() / "bad.rules";
  std::ofstream(rules) << "on \"AT\" send \"OK\"\non 01 set cts on\n";
  Finished refused = run_program({MOVRI_CTL, "replay", "dev", "--rules", rules.string()}, environment());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "movri-vsp-ctl: " + rules.string() + ": line 2: 'cts' is not a line a twin sets (dtr, rts or ri)\n");
  // Neither a recording nor rules is an error of usage with status 2, while a file that cannot be
  // used gives 1.
  Finished usage = run_program({MOVRI_CTL, "replay", "dev"}, environment());
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("replay needs a recording FILE, --rules RULES or both"), std::string::npos);
}

}  // namespace
}  // namespace movri::testing

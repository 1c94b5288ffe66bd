// The traffic monitor through movri-vsp-headless: a pyserial exchange on a
// pair shows in vsp_monitor_read and in the saved captures, byte for byte.

#include "app/tests/headless_host.h"
#include "base/base64.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <sstream>
#include <thread>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

// Side A at 9600 baud sends a command; side B at 115200 answers.
constexpr const char* exchange_script = R"(
import sys, serial
a = serial.Serial(sys.argv[1], 9600, timeout=5)
b = serial.Serial(sys.argv[2], 115200, timeout=5)
command = b"AT+ID?\r\n" + bytes(range(256))
answer = b"OK\r\n" + bytes(reversed(range(256)))
a.write(command)
assert b.read(len(command)) == command
b.write(answer)
assert a.read(len(answer)) == answer
)";

// Gives each of the 256 byte values once, rising from 0x00 to 0xFF or, when reversed, falling. It
// matches bytes(range(256)) and its reverse in the Python script, and since control bytes and 0xFF
// are included, a path that translates or swallows one of them is noticed.
std::string byte_range(bool reversed) {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(reversed ? 255 - value : value));
  return bytes;
}

// Starts python3 on the script with the arguments; the process id, or -1.
pid_t spawn_python(const char* code, const std::vector<std::string>& args) {
  // posix_spawn takes an array of mutable char pointers ending in null. The pointers refer to the
  // strings below, which must therefore live, unchanged, until the call returns.
  std::vector<char*> argv;
  std::string python = "/usr/bin/python3", dash_c = "-c", script = code;
  argv.push_back(python.data());
  argv.push_back(dash_c.data());
  argv.push_back(script.data());
  // args is const, so its strings give only const pointers; the copies give mutable ones.
  std::vector<std::string> copies = args;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Returns while the script still runs, so the caller has to waitpid on the process id. With no
  // file actions the child shares the test's stderr, where Python's messages then appear.
  if (::posix_spawn(&pid, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Runs exchange_script to its end and returns its exit code. A failed assert in the script ends
// Python with 1; -1 stands for a script that could not be started or was ended by a signal.
int run_python(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string python = "/usr/bin/python3", dash_c = "-c", script = exchange_script;
  argv.push_back(python.data());
  argv.push_back(dash_c.data());
  argv.push_back(script.data());
  std::vector<std::string> copies = args;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads in binary so that each byte counts as it is. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string contents(const fs::path& file) {
  std::ifstream input(file, std::ios::binary);
  std::ostringstream text;
  text << input.rdbuf();
  return text.str();
}

// home stands before host because the host is started with its path; members are destroyed in
// reverse, so the host is killed while home still exists.
struct HeadlessMonitorTest : ::testing::Test {
  TempHome home;
  HeadlessHost host{home.path()};
  int next_id = 0;

  // Takes the next answer without comparing its id. A test that writes requests with host.send
  // must therefore collect their answers before it calls ok() again.
  Json ok(const std::string& command, const Json& args) {
    int id = ++next_id;
    host.send(Json({{"id", id}, {"cmd", command}, {"args", args}}).dump());
    auto answer = host.answer();
    if (!answer || !answer->contains("ok")) throw std::runtime_error(command + ": " + (answer ? answer->dump() : "no answer"));
    return (*answer)["ok"];
  }
};

TEST_F(HeadlessMonitorTest, APyserialExchangeIsReadAndSavedExactly) {
  const std::string command = "AT+ID?\r\n" + byte_range(false);
  const std::string answer = "OK\r\n" + byte_range(true);
  Json pair = ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "bench"}}}});
  // Recording has to be on before the exchange, or its first bytes would be missing from the
  // chunks.
  ok("vsp_monitor_start", {{"id", "pty-bench"}});
  ASSERT_EQ(run_python({pair["port_a"], pair["port_b"]}), 0) << "the exchange itself failed";

  Json slice = ok("vsp_monitor_read", {{"id", "pty-bench"}});
  std::map<std::string, std::string> by_dir;
  std::uint64_t first_answer_seq = 0;
  for (const auto& chunk : slice["chunks"]) {
    // The string for b_to_a is empty only until its first chunk is added, so this keeps the
    // sequence number of the first answer chunk. It serves below as the point to save from.
    if (chunk["dir"] == "b_to_a" && by_dir["b_to_a"].empty()) first_answer_seq = chunk["seq"];
    // Where one chunk ends and the next begins depends on how the bytes were read, so only the
    // joined bytes of a direction can be compared.
    by_dir[chunk["dir"]] += *base64_decode(chunk["data"].get<std::string>());
  }
  EXPECT_EQ(by_dir["a_to_b"], command);
  EXPECT_EQ(by_dir["b_to_a"], answer);
  EXPECT_EQ(slice["more"], false);
  // Sequence numbers start at 0 and rise by one per chunk: with 5 chunks, numbered 0 to 4, the
  // next is 5. A dropped chunk would break the equality.
  EXPECT_EQ(slice["next_seq"], slice["chunks"].size());

  // The raw format writes one file per direction, A to B first.
  Json raw = ok("vsp_monitor_save", {{"id", "pty-bench"}, {"format", "raw"}});
  ASSERT_EQ(raw.size(), 2u);
  fs::path folder = home.path() / "Downloads" / "Movri VSP captures";
  EXPECT_EQ(fs::path(raw[0].get<std::string>()).parent_path(), folder);
  EXPECT_EQ(contents(raw[0].get<std::string>()), command);
  EXPECT_EQ(contents(raw[1].get<std::string>()), answer);

  // Text: one line per chunk; its hex read back gives each direction's bytes.
  Json text = ok("vsp_monitor_save", {{"id", "pty-bench"}, {"format", "text"}});
  ASSERT_EQ(text.size(), 1u);
  std::istringstream lines(contents(text[0].get<std::string>()));
  std::map<std::string, std::string> from_text;
  std::size_t line_count = 0;
  for (std::string line; std::getline(lines, line); ++line_count) {
    std::istringstream fields(line);
    std::string date, time, dir, field;
    // Fields are split at white space: date, time, direction, then the bytes as hex until a field
    // that begins with '|'. A field "41" is read in base 16 as 65 and appended as that one byte.
    fields >> date >> time >> dir;
    EXPECT_EQ(time.size(), 15u) << line;  // HH:MM:SS.uuuuuu
    while (fields >> field && !field.starts_with('|')) from_text[dir] += static_cast<char>(std::stoi(field, nullptr, 16));
  }
  EXPECT_EQ(line_count, slice["chunks"].size());
  EXPECT_EQ(from_text["A>B"], command);
  EXPECT_EQ(from_text["B>A"], answer);

  // From the interface's clear point on: the command is left out.
  Json cleared = ok("vsp_monitor_save", {{"id", "pty-bench"}, {"format", "raw"}, {"from", first_answer_seq}});
  EXPECT_NE(cleared[0], raw[0]) << "a capture was overwritten";
  // The script writes the answer only after it has read the whole command, so the command's chunks
  // have lower numbers than first_answer_seq. The first file is still written, but with nothing in
  // it.
  EXPECT_EQ(contents(cleared[0].get<std::string>()), "");
  EXPECT_EQ(contents(cleared[1].get<std::string>()), answer);
  // The earlier capture is read again to show that the later save left its contents alone.
  EXPECT_EQ(contents(raw[0].get<std::string>()), command);

  // The event carried the same chunks (the save left nothing out of it).
  auto evented = [&] {
    // Builds the bytes afresh from the events received so far, so it can be called again and again
    // while more arrive. Only one pair is monitored, hence payload[0].
    std::string bytes;
    for (const auto& [event, at] : host.events(0, std::chrono::steady_clock::now()))
      if (event["event"] == "vsp:traffic")
        for (const auto& chunk : event["payload"][0]["chunks"])
          if (chunk["dir"] == "a_to_b") bytes += *base64_decode(chunk["data"].get<std::string>());
    return bytes;
  };
  // Events travel apart from the answers and may come later than the save's. The loop asks for one
  // event more than it already has, so it waits for the next one instead of spinning, and gives up
  // after 3 s.
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (evented().size() < command.size() && std::chrono::steady_clock::now() < deadline)
    host.events(host.events(0, deadline).size() + 1, deadline);
  EXPECT_EQ(evented(), command);
}

// The host's resident memory, from /proc/<pid>/status.
long resident_kib(pid_t pid) {
  // Finds the line that begins with "VmRSS:", cuts off those 6 characters and lets stol skip the
  // blanks and stop at the unit. Without such a line, as when the process is gone, the result is
  // -1.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

// Monitors filled and stopped, round after round, give their memory back
// each time: the host does not grow with every round.
TEST_F(HeadlessMonitorTest, StoppedMonitorsGiveTheirMemoryBackEveryRound) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer holds freed memory back from the system";
#endif
  // 16 MiB for each of the three pairs, so full rings hold 48 MiB together.
  constexpr std::size_t capacity = 16 << 20;
  std::vector<std::pair<UniqueFd, UniqueFd>> sides;
  // Both ports of each pair stay open in sides through all rounds, so the rounds differ only in
  // the monitors started and stopped.
  for (std::string name : {"r0", "r1", "r2"}) {
    Json pair = ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", name}}}});
    sides.emplace_back(open_port(pair["port_a"].get<std::string>()), open_port(pair["port_b"].get<std::string>()));
  }
  ok("vsp_monitor_status", Json::object());
  // Measured once, before the first round. Later figures are compared with this one, so a little
  // memory kept in each round would add up.
  long before = resident_kib(host.pid());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (std::size_t i = 0; i < sides.size(); ++i) {
      std::string id = "pty-r" + std::to_string(i);
      ok("vsp_monitor_start", {{"id", id}, {"capacity", capacity}});
      // A PTY holds far less than 16 MiB, so a write of that size blocks until the other side is
      // read. The writer therefore has its own thread while this one reads. It sends 256 blocks of
      // 64 KiB, which fill the ring exactly.
      std::thread writer([&] {
        std::string block(1 << 16, static_cast<char>('a' + round));
        for (std::size_t sent = 0; sent < capacity; sent += block.size()) write_all(sides[i].first.get(), block);
      });
      EXPECT_EQ(read_for(sides[i].second.get(), capacity, 20s).size(), capacity);
      writer.join();
    }
    // Both sides are in KiB: 40 << 10 is 40 MiB, some way under the 48 MiB the three rings take.
    // Without this check, rings that never grew would pass the one after the stop.
    EXPECT_GT(resident_kib(host.pid()) - before, 40 << 10) << "the rings were not filled";
    for (std::size_t i = 0; i < sides.size(); ++i) ok("vsp_monitor_stop", {{"id", "pty-r" + std::to_string(i)}});
    ok("vsp_monitor_status", Json::object());
    // After the stops the host may be at most 2 MiB above the first measurement, however many
    // rounds have run.
    EXPECT_LT(resident_kib(host.pid()) - before, 2 << 10);
  }
}

// Reads what vsp_send puts into a pair, as any serial program would: opens
// both sides, says so by making the file argv[1], then reads at A and at B
// exactly the bytes given in hex.
constexpr const char* receiving_script = R"(
import sys, time, serial
a = serial.Serial(sys.argv[2], 9600, timeout=10)
b = serial.Serial(sys.argv[3], 9600, timeout=10)
open(sys.argv[1], "w").close()
for port, expected in ((a, bytes.fromhex(sys.argv[4])), (b, bytes.fromhex(sys.argv[5]))):
    got = port.read(len(expected))
    if got != expected:
        sys.exit("read %r" % got)
    time.sleep(0.2)
    if port.in_waiting:
        sys.exit("more than was sent")
)";

// Each byte becomes two digits, and the third place in digits is for the terminating null. The
// loop variable is unsigned because a negative char would be widened with its sign, and 0xFF would
// no longer print as ff.
std::string hex(std::string_view bytes) {
  std::string text;
  char digits[3];
  for (unsigned char byte : bytes) std::snprintf(digits, sizeof digits, "%02x", byte), text += digits;
  return text;
}

TEST_F(HeadlessMonitorTest, WhatIsSentIsReadExactlyAtEitherSidePacedOrNot) {
  // 6 + 256 = 262 bytes go to A and 5 + 512 = 517 to B. The different beginnings show at once if
  // the sides are mixed up.
  std::string to_a = "to A\r\n" + byte_range(false);
  std::string to_b = "to B " + byte_range(true) + byte_range(false);
  for (bool paced : {false, true}) {
    SCOPED_TRACE(paced);
    std::string name = paced ? "paced" : "plain", id = "pty-" + name;
    Json pair = ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", name}}}});
    ok("vsp_set_pacing", {{"id", id}, {"on", paced}});
    ok("vsp_monitor_start", {{"id", id}});
    fs::path opened = home.path() / (name + "-opened");
    auto started = std::chrono::steady_clock::now();
    // Started before the send because the script has to have both ports open first. pyserial
    // empties the input buffer when it opens a port, so bytes sent earlier could be lost.
    pid_t reader = spawn_python(receiving_script, {opened.string(), pair["port_a"], pair["port_b"], hex(to_a), hex(to_b)});
    ASSERT_GT(reader, 0);
    // The script makes this file only after both ports are open, so its existence is the signal to
    // send.
    ASSERT_TRUE(eventually([&] { return fs::exists(opened); }, 10s));
    EXPECT_EQ(ok("vsp_send", {{"id", id}, {"to", "a"}, {"data", base64_encode(to_a)}}),
              Json({{"id", id}, {"to", "a"}, {"bytes", to_a.size()}}));
    ok("vsp_send", {{"id", id}, {"to", "b"}, {"data", base64_encode(to_b)}});
    int status = 0;
    ::waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the serial program did not read exactly what was sent";
    // 9600 baud carries 960 bytes a second.
    auto took = std::chrono::steady_clock::now() - started;
    // The 517 bytes for B take longest: 517 * 1000 / 960 gives 538 ms in whole numbers, and 95
    // percent of that is 511 ms. The time also covers the start of Python, so it can serve only as
    // a lower bound.
    if (paced) EXPECT_GE(took, std::chrono::milliseconds((to_b.size() * 1000 / 960) * 95 / 100));

    // Counted, and shown as sent from here.
    std::map<std::string, std::string> by_dir;
    Json slice = ok("vsp_monitor_read", {{"id", id}});
    for (const auto& chunk : slice["chunks"]) {
      EXPECT_EQ(chunk["sent"], true);
      by_dir[chunk["dir"]] += *base64_decode(chunk["data"].get<std::string>());
    }
    // The side named in "to" is the one that reads, so bytes sent to A count as traffic from B to
    // A, and those sent to B as traffic from A to B.
    EXPECT_EQ(by_dir["b_to_a"], to_a);
    EXPECT_EQ(by_dir["a_to_b"], to_b);
    Json records = ok("vsp_list_pairs", Json::object());
    // Counts the matching records, so that a pair missing from the list fails the test instead of
    // skipping the checks in the loop.
    std::size_t found = 0;
    for (const auto& record : records)
      if (record["id"] == id) {
        ++found;
        EXPECT_EQ(record["bytes_b_to_a"], to_a.size());
        EXPECT_EQ(record["bytes_a_to_b"], to_b.size());
      }
    EXPECT_EQ(found, 1u);
  }

  // Writes the request itself because ok() throws on an error answer. If the host accepts or stays
  // silent, the text begins with "answered " and matches no expected error.
  auto refusal = [&](const Json& args) {
    host.send(Json({{"id", 900}, {"cmd", "vsp_send"}, {"args", args}}).dump());
    auto answer = host.answer();
    return answer && answer->contains("error") ? (*answer)["error"].dump() : "answered " + (answer ? answer->dump() : "nothing");
  };
  // One byte more than the 65536 allowed; the size is that of the decoded data, not of its base64
  // text.
  EXPECT_EQ(refusal({{"id", "pty-plain"}, {"to", "a"}, {"data", base64_encode(std::string(65537, 'x'))}}),
            R"("cannot send 65537 bytes at once: at most 65536 bytes per send")");
  EXPECT_EQ(refusal({{"id", "pty-none"}, {"to", "a"}, {"data", "eA=="}}), R"("端口对不存在: pty-none")");
  EXPECT_EQ(refusal({{"id", "pty-plain"}, {"to", "c"}, {"data", "eA=="}}),
            R"("invalid argument 'to' for command vsp_send: must be \"a\" or \"b\", the side whose program reads the bytes")");
}

TEST_F(HeadlessMonitorTest, WhatIsSentToASideThatDoesNotReadIsBounded) {
  // A PTY pair and a remote pair (its server silent): nobody reads side A.
  SilentServer silent;
  Json pty = ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "deaf"}}}});
  Json remote = ok("vsp_create_pair", {{"command", {{"provider", "rfc2217"}, {"name", "far"},
                                                     {"port_b", "tcp://127.0.0.1:" + std::to_string(silent.port)}}}});
  for (const auto& pair : {pty, remote}) {
    const std::string id = pair["id"];
    SCOPED_TRACE(id);
    // What is sent to side A waits there, up to 1 MiB, then is refused.
    std::string sent;
    std::string refused;
    // 40 blocks of 64 KiB are 2.5 MiB, well past the bound, so the loop normally ends at a
    // refusal. If none comes, refused stays empty and the comparison below fails.
    for (int call = 0; call < 40 && refused.empty(); ++call) {
      // Neighbouring blocks have different letters, so a lost or swapped block shows when the
      // bytes are read back.
      std::string block(64 << 10, static_cast<char>('a' + call % 26));
      host.send(Json({{"id", call}, {"cmd", "vsp_send"},
                      {"args", {{"id", id}, {"to", "a"}, {"data", base64_encode(block)}}}}).dump());
      auto answer = host.answer();
      ASSERT_TRUE(answer.has_value());
      if (answer->contains("error")) refused = (*answer)["error"].get<std::string>();
      else sent += block;
    }
    EXPECT_EQ(refused, "cannot send to " + id +
                           ": the 1 MiB sent before still waits for the program at side A to take it; "
                           "send again once it reads");
    EXPECT_GE(sent.size(), std::size_t{1} << 20);
    // Only accepted blocks are in sent, so with 64 KiB each this allows 16 to 19 of them: at least
    // 1 MiB and less than 1.25 MiB.
    EXPECT_LT(sent.size(), (std::size_t{1} << 20) + (256 << 10)) << "no more than the kernel's own buffer beyond the bound";

    // Once side A reads, everything accepted arrives, exactly, and sending goes on.
    UniqueFd a = open_port(pair["port_a"].get<std::string>());
    // Side A is first opened here, after all the sending. An exact match also shows that no part
    // of the refused block was queued.
    EXPECT_EQ(read_for(a.get(), sent.size(), 10s), sent);
    // Reading has made room again, so the same call that was refused before goes through.
    ok("vsp_send", {{"id", id}, {"to", "a"}, {"data", base64_encode("again")}});
    EXPECT_EQ(read_for(a.get(), 5), "again");
  }
}

// Opens one port as any serial program would, says so by making the file
// argv[1], then reads exactly the bytes given in hex.
constexpr const char* one_port_script = R"(
import sys, time, serial
port = serial.Serial(sys.argv[2], 9600, timeout=10)
open(sys.argv[1], "w").close()
expected = bytes.fromhex(sys.argv[3])
got = port.read(len(expected))
if got != expected:
    sys.exit("read %r" % got)
time.sleep(0.2)
if port.in_waiting:
    sys.exit("more than was sent")
)";

// A remote pair's side A is the program on its link, side B the server: here
// ser2net over telnet, so the bytes cross its escaping (0xFF included).
TEST_F(HeadlessMonitorTest, WhatIsSentToARemotePairReachesItsProgramOrTheServerExactly) {
  std::string to_a = "to A\r\n" + byte_range(false) + byte_range(true);
  std::string to_b = "to B " + byte_range(true) + byte_range(false);
  DevicePty device;
  fs::create_directory(home.path() / "ser2net");
  // The server works on the device's path while the test holds the master end, so what the server
  // writes to its serial port can be read from device.master.
  SerialServer server(ServerKind::ser2net_rfc2217, home.path() / "ser2net", device.path);
  Json pair = ok("vsp_create_pair", {{"command",
                                      {{"provider", "rfc2217"},
                                       {"name", "lab"},
                                       {"port_a", nullptr},
                                       {"port_b", server.address()}}}});
  fs::path opened = home.path() / "lab-opened";
  // As with the PTY pairs, the program must have the link open before bytes are sent to it.
  pid_t reader = spawn_python(one_port_script, {opened.string(), pair["port_a"], hex(to_a)});
  ASSERT_GT(reader, 0);
  ASSERT_TRUE(eventually([&] { return fs::exists(opened); }, 10s));
  EXPECT_EQ(ok("vsp_send", {{"id", "rfc2217-lab"}, {"to", "a"}, {"data", base64_encode(to_a)}}),
            Json({{"id", "rfc2217-lab"}, {"to", "a"}, {"bytes", to_a.size()}}));
  int status = 0;
  ::waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program on the link did not read exactly what was sent";

  // The count in the answer is that of the bytes given, without what telnet adds on the way to the
  // server.
  EXPECT_EQ(ok("vsp_send", {{"id", "rfc2217-lab"}, {"to", "b"}, {"data", base64_encode(to_b)}}),
            Json({{"id", "rfc2217-lab"}, {"to", "b"}, {"bytes", to_b.size()}}));
  EXPECT_EQ(read_for(device.master.get(), to_b.size()), to_b);
  // Telnet doubles 0xFF on the wire, and to_b holds that value twice. Bytes left doubled would
  // fail the comparison above or remain here as extra ones.
  EXPECT_EQ(read_available(device.master.get(), 200ms), "");
}

// A save looks for the Downloads folder in ~/.config/user-dirs.dirs; a FIFO
// there (or a device) must not hold the host: other answers and the events
// go on, and the save uses $HOME/Downloads.
TEST_F(HeadlessMonitorTest, ASaveNeverWaitsOnAFifoInTheUsersSettings) {
  fs::create_directories(home.path() / ".config");
  fs::path fifo = home.path() / ".config" / "user-dirs.dirs";
  // Opening a FIFO to read normally blocks until some process opens it to write, and in this test
  // nobody does so until the answers have been collected.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Json pair = ok("vsp_create_pair", {{"command", {{"provider", "pty"}, {"name", "f"}}}});
  ok("vsp_monitor_start", {{"id", "pty-f"}});
  UniqueFd a = open_port(pair["port_a"].get<std::string>());
  UniqueFd b = open_port(pair["port_b"].get<std::string>());
  // One byte of traffic gives the saves something to write.
  write_all(a.get(), "x");
  ASSERT_EQ(read_for(b.get(), 1, 2s), "x");
  // The program at B may read the byte before the monitor has recorded it.
  auto recorded = [&] { return ok("vsp_monitor_status", Json::object())[0]["next_seq"].get<std::uint64_t>() > 0; };
  // Polls for up to 2 s until the monitor counts a chunk; the ASSERT after the loop tells a
  // recorded byte from a timeout.
  for (auto until = std::chrono::steady_clock::now() + 2s; !recorded() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(recorded());

  // Both saves and the status request are written before an answer is read. ok() would wait after
  // the first save and could not show whether the host goes on answering meanwhile.
  for (int id : {101, 102})
    host.send(Json({{"id", id}, {"cmd", "vsp_monitor_save"}, {"args", {{"id", "pty-f"}, {"format", "raw"}}}}).dump());
  host.send(Json({{"id", 103}, {"cmd", "vsp_monitor_status"}, {"args", Json::object()}}).dump());
  // Keyed by request id, so the check does not depend on the order in which the three answers
  // come.
  std::map<int, Json> answers;
  auto deadline = std::chrono::steady_clock::now() + 2s;
  while (answers.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    // Waits only for what is left of the shared 2 s, so three slow answers cannot add up to three
    // full waits.
    auto answer = host.answer(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (answer) answers[(*answer)["id"].get<int>()] = *answer;
  }
  // Lets a reader stuck on the FIFO go, whatever happened.
  UniqueFd{::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)};
  ASSERT_EQ(answers.size(), 3u) << "answers stopped while saves were under way";
  for (int id : {101, 102}) {
    ASSERT_TRUE(answers[id].contains("ok")) << answers[id].dump();
    EXPECT_EQ(fs::path(answers[id]["ok"][0].get<std::string>()).parent_path(),
              home.path() / "Downloads" / "Movri VSP captures");
  }
}

}  // namespace
}  // namespace movri

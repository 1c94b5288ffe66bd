// The traffic monitor through movri-vsp-headless: a pyserial exchange on a
// pair shows in vsp_monitor_read and in the saved captures, byte for byte.

#include "app/tests/headless_host.h"
#include "base/base64.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

std::string byte_range(bool reversed) {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(reversed ? 255 - value : value));
  return bytes;
}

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

std::string contents(const fs::path& file) {
  std::ifstream input(file, std::ios::binary);
  std::ostringstream text;
  text << input.rdbuf();
  return text.str();
}

struct HeadlessMonitorTest : ::testing::Test {
  TempHome home;
  HeadlessHost host{home.path()};
  int next_id = 0;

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
  ok("vsp_monitor_start", {{"id", "pty-bench"}});
  ASSERT_EQ(run_python({pair["port_a"], pair["port_b"]}), 0) << "the exchange itself failed";

  Json slice = ok("vsp_monitor_read", {{"id", "pty-bench"}});
  std::map<std::string, std::string> by_dir;
  std::uint64_t first_answer_seq = 0;
  for (const auto& chunk : slice["chunks"]) {
    if (chunk["dir"] == "b_to_a" && by_dir["b_to_a"].empty()) first_answer_seq = chunk["seq"];
    by_dir[chunk["dir"]] += *base64_decode(chunk["data"].get<std::string>());
  }
  EXPECT_EQ(by_dir["a_to_b"], command);
  EXPECT_EQ(by_dir["b_to_a"], answer);
  EXPECT_EQ(slice["more"], false);
  EXPECT_EQ(slice["next_seq"], slice["chunks"].size());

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
  EXPECT_EQ(contents(cleared[0].get<std::string>()), "");
  EXPECT_EQ(contents(cleared[1].get<std::string>()), answer);
  EXPECT_EQ(contents(raw[0].get<std::string>()), command);

  // The event carried the same chunks (the save left nothing out of it).
  auto evented = [&] {
    std::string bytes;
    for (const auto& [event, at] : host.events(0, std::chrono::steady_clock::now()))
      if (event["event"] == "vsp:traffic")
        for (const auto& chunk : event["payload"][0]["chunks"])
          if (chunk["dir"] == "a_to_b") bytes += *base64_decode(chunk["data"].get<std::string>());
    return bytes;
  };
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (evented().size() < command.size() && std::chrono::steady_clock::now() < deadline)
    host.events(host.events(0, deadline).size() + 1, deadline);
  EXPECT_EQ(evented(), command);
}

}  // namespace
}  // namespace movri

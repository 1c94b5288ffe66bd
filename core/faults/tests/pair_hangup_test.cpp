// The hang-up fault on real PTY pairs: the side's program sees what a real
// port's hang-up gives (end of file, EIO, POLLHUP, SIGHUP, pyserial's
// errors), opens the link again once the line is back and talks, with the
// settings it had; the other side's program keeps its descriptor; the same
// seed hangs up at the same chunks; a pair removed while its line is down
// leaves nothing behind.

#include "core/faults/tests/managed_pair_test.h"
#include "core/manager.h"
#include "core/monitor/capture_file.h"
#include "core/faults/tests/hangup_checks.h"
#include "core/tests/pty_test_support.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

struct PairHangupTest : ManagedPairTest {
  // Side A is hung up by what crosses from B.
  void hang_up_a(const char* plan) {
    auto parsed = fault_plan_from_json(Json::parse(plan));
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_TRUE(manager.set_faults(pair.id, TrafficDirection::b_to_a, *parsed));
  }
  Json counts() { return manager.faults().at(0)["b_to_a"]["counts"]; }
};

TEST_F(PairHangupTest, TheProgramSeesAHangupAndTalksAgainOnceTheLineIsBack) {
  UniqueFd a = open_port(pair.port_a);
  UniqueFd b = open_port(pair.port_b);
  termios settings{};
  ASSERT_EQ(::tcgetattr(a.get(), &settings), 0);
  ::cfsetispeed(&settings, B38400);
  ::cfsetospeed(&settings, B38400);
  ASSERT_EQ(::tcsetattr(a.get(), TCSANOW, &settings), 0);
  const std::string before = target_of(pair.port_a);
  ASSERT_TRUE(manager.monitor_start(pair.id, 65536));

  hang_up_a(R"({"seed":1,"hangup":1,"hangup_ms":100})");
  write_all(b.get(), "x");
  ASSERT_TRUE(eventually([&] { return hung_up(a.get()); }));
  char byte = 0;
  EXPECT_EQ(::read(a.get(), &byte, 1), 0);  // end of file
  EXPECT_EQ(::write(a.get(), "y", 1), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(counts()["hangups"], 1);
  EXPECT_EQ(counts()["hangup_lost"], 1);  // the chunk went with the line
  // The monitor has the seed and the hang-up, and no bytes: none crossed.
  auto chunks = manager.monitor_read(pair.id, 0, 65536)->slice.chunks;
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(to_json(chunks[0])["fault"].dump(), R"({"kind":"seed","seed":1})");
  EXPECT_EQ(to_json(chunks[1])["fault"].dump(), R"({"kind":"hangup","ms":100})");
  EXPECT_NE(capture_line(chunks[1]).find(" B>A fault: hung up, the line down for 100 ms"), std::string::npos)
      << capture_line(chunks[1]);
  // One hang-up is what this test is about.
  ASSERT_TRUE(manager.set_faults(pair.id, TrafficDirection::b_to_a, std::nullopt));

  ASSERT_TRUE(eventually([&] { return target_of(pair.port_a) != before && fs::exists(pair.port_a); }));
  a = open_port(pair.port_a);
  ASSERT_EQ(::tcgetattr(a.get(), &settings), 0);
  EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B38400));  // as the program left it
  write_all(a.get(), "hello");
  EXPECT_EQ(read_for(b.get(), 5), "hello");
  const std::string answer = stream_of(3000);
  write_all(b.get(), answer);  // B's descriptor never went
  EXPECT_TRUE(read_for(a.get(), answer.size()) == answer);
  EXPECT_EQ(read_available(a.get(), 20ms), "");
  EXPECT_TRUE(eventually([&] { return now().bytes_b_to_a == answer.size() && now().bytes_a_to_b == 5; }));
}

// The receive errors of a side that was hung up reach its new terminal:
// PARMRK is switched off for a mark on the terminal the link leads to now,
// so the mark reads as \377 \0 byte there, not doubled.
TEST_F(PairHangupTest, MarksReachTheTerminalASideGotAfterAHangup) {
  UniqueFd a = open_port(pair.port_a);
  UniqueFd b = open_port(pair.port_b);
  const std::string before = target_of(pair.port_a);
  hang_up_a(R"({"seed":1,"hangup":1,"hangup_ms":50})");
  write_all(b.get(), "x");
  ASSERT_TRUE(eventually([&] { return hung_up(a.get()); }));
  // Every byte from now on a framing error, and no more hang-ups.
  hang_up_a(R"({"seed":1,"framing":1})");
  ASSERT_TRUE(eventually([&] { return target_of(pair.port_a) != before && fs::exists(pair.port_a); }));
  a = open_port(pair.port_a);
  termios settings{};
  ASSERT_EQ(::tcgetattr(a.get(), &settings), 0);
  settings.c_iflag |= INPCK | PARMRK;
  settings.c_iflag &= ~(IGNPAR | ISTRIP);
  ASSERT_EQ(::tcsetattr(a.get(), TCSANOW, &settings), 0);
  write_all(b.get(), "A");
  EXPECT_EQ(read_for(a.get(), 3), std::string("\377\0A", 3));
  EXPECT_EQ(read_available(a.get(), 20ms), "");
  ASSERT_EQ(::tcgetattr(a.get(), &settings), 0);
  EXPECT_TRUE(settings.c_iflag & PARMRK) << "PARMRK is back as the program set it";
}

// A program holding the side as its controlling terminal, and through pyserial.
TEST_F(PairHangupTest, APythonProgramSeesWhatARealHangupGives) {
  UniqueFd b = open_port(pair.port_b);
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  UniqueFd from_child(pipe_ends[0]);
  pid_t child = start_process({PYTHON3, std::string(FAULTS_TEST_DIR) + "/hangup_reader.py", pair.port_a}, -1,
                              pipe_ends[1]);
  ::close(pipe_ends[1]);
  std::string said = read_for(from_child.get(), 6, 20s);
  ASSERT_EQ(said, "ready\n");
  hang_up_a(R"({"seed":1,"hangup":1,"hangup_ms":50})");
  write_all(b.get(), "x");
  std::string hung = "hung up: sighup=1 eof=1 eio=1 pyserial_read=no-data pyserial_write=EIO\n";
  EXPECT_EQ(read_for(from_child.get(), hung.size(), 20s), hung);
  ASSERT_TRUE(manager.set_faults(pair.id, TrafficDirection::b_to_a, std::nullopt));
  EXPECT_EQ(read_for(b.get(), 4, 20s), "back");
  write_all(b.get(), "again");
  EXPECT_EQ(read_for(from_child.get(), 13, 20s), "talked: again");
  int status = wait_for_process(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Writes one byte at a time at B, each once the one before has been read at
// A or has hung A up; answers the bytes that hung it up.
std::vector<int> hangups_of_a_run(PairHangupTest& test, int b) {
  std::vector<int> hung;
  UniqueFd a = open_port(test.pair.port_a);
  for (int index = 0; index < 20; ++index) {
    std::uint64_t hangups = test.counts()["hangups"].get<std::uint64_t>();
    const std::string target = target_of(test.pair.port_a);
    write_all(b, std::string(1, static_cast<char>('a' + index)));
    std::string got;
    EXPECT_TRUE(eventually([&] {
      if (hung_up(a.get())) return true;
      got += read_available(a.get(), 0ms);
      return !got.empty();
    })) << index;
    if (got.empty()) {
      EXPECT_EQ(test.counts()["hangups"].get<std::uint64_t>(), hangups + 1) << index;
      hung.push_back(index);
      // The line is back once the link leads to the new terminal.
      EXPECT_TRUE(eventually([&] { return target_of(test.pair.port_a) != target; })) << index;
      a = open_port(test.pair.port_a);
    } else {
      EXPECT_EQ(got, std::string(1, static_cast<char>('a' + index)));
    }
  }
  return hung;
}

TEST_F(PairHangupTest, SameSeedSameHangupsInTwoRuns) {
  UniqueFd b = open_port(pair.port_b);
  std::vector<int> runs[2];
  for (auto& run : runs) {
    hang_up_a(R"({"seed":7,"hangup":0.3,"hangup_ms":0})");  // set anew: from the seed again
    run = hangups_of_a_run(*this, b.get());
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_FALSE(runs[0].empty());
  EXPECT_LT(runs[0].size(), 20u);
}

// Removed while the line is down: both links, their locks and every
// descriptor of the pair are gone, at once rather than when the line would be back.
TEST_F(PairHangupTest, RemovedWhileTheLineIsDownLeavesNothing) {
  auto baseline = open_fds();
  UniqueFd b = open_port(pair.port_b);
  {
    UniqueFd a = open_port(pair.port_a);
    hang_up_a(R"({"seed":1,"hangup":1,"hangup_ms":60000})");
    write_all(b.get(), "x");
    ASSERT_TRUE(eventually([&] { return hung_up(a.get()); }));
  }
  // The line is down: the link leads to no terminal.
  int refused = 0;
  EXPECT_TRUE(eventually([&] {
    UniqueFd opened(::open(pair.port_a.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    refused = errno;
    return !opened;
  }));
  EXPECT_EQ(refused, ENOENT);
  b.reset();
  ASSERT_TRUE(manager.remove_pair(pair.id));
  EXPECT_FALSE(fs::exists(fs::symlink_status(pair.port_a)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(pair.port_b)));
  EXPECT_TRUE(fs::is_empty(lock_folder(home.link_dir())));
  EXPECT_TRUE(eventually([&] { return fds_opened_since(baseline).empty(); }))
      << fds_opened_since(baseline).size() << " descriptors left";
}

}  // namespace
}  // namespace movri

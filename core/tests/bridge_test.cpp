// The byte bridge of a real pair: bytes written at one link arrive unchanged
// at the other, and each direction's counter grows by exactly what was delivered.

#include "core/bridge/bridge_pool.h"
#include "core/manager.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace movri {
namespace {

using namespace movri::testing;

struct BridgeTest : ::testing::Test {
  TempHome home;
  PairManager manager;

  PairRecord create() {
    auto record = manager.create_pair({ProviderKind::pty, {}, {}, {}});
    if (!record) throw std::runtime_error(record.error().text());
    return *record;
  }

  PairRecord current(const std::string& id) {
    for (auto& record : manager.pty_records())
      if (record.id == id) return record;
    throw std::runtime_error("no pair " + id);
  }
};

std::string all_byte_values_then(std::size_t extra, char seed) {
  std::string data;
  for (int value = 0; value < 256; ++value) data.push_back(static_cast<char>(value));
  for (std::size_t i = 0; i < extra; ++i) data.push_back(static_cast<char>(seed + i * 31));
  return data;
}

// Writes at fd (made non-blocking) until it takes nothing more for a while;
// returns what was written.
std::string fill_until_stalled(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string sent;
  std::string block(4096, '\0');
  for (;;) {
    for (char& c : block) c = static_cast<char>('A' + sent.size() % 26), sent.push_back(c);
    std::string_view rest = std::string_view(sent).substr(sent.size() - block.size());
    while (!rest.empty()) {
      ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n > 0) {
        rest.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      pollfd writable{fd, POLLOUT, 0};
      if (::poll(&writable, 1, 200) == 0) {
        sent.resize(sent.size() - rest.size());
        return sent;
      }
    }
    if (sent.size() > (64u << 20)) throw std::runtime_error("the side never filled up");
  }
}

// As taskset or a cpuset restricts it: one bridge thread per processor the
// process may use, not per processor of the machine.
TEST(BridgePoolTest, OneThreadPerAllowedProcessor) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  for (std::size_t count : {std::size_t{1}, std::size_t{2}}) {
    if (count > cpus.size()) continue;
    unsigned threads = 0;
    // A thread of its own: the affinity set is the calling thread's.
    std::thread([&] {
      cpu_set_t fewer;
      CPU_ZERO(&fewer);
      for (std::size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &fewer);
      if (::sched_setaffinity(0, sizeof fewer, &fewer) == 0) threads = BridgePool::default_thread_count();
    }).join();
    EXPECT_EQ(threads, count);
  }
}

TEST_F(BridgeTest, BothDirectionsAtOnceUnchangedAndCounted) {
  PairRecord pair = create();
  UniqueFd side_a = open_port(pair.port_a);
  UniqueFd side_b = open_port(pair.port_b);
  const std::string a_to_b = all_byte_values_then(20000, 'a');
  const std::string b_to_a = all_byte_values_then(12345, 'z');

  std::thread writer_a([&] { write_all(side_a.get(), a_to_b); });
  std::thread writer_b([&] { write_all(side_b.get(), b_to_a); });
  std::string at_b = read_for(side_b.get(), a_to_b.size());
  std::string at_a = read_for(side_a.get(), b_to_a.size());
  writer_a.join();
  writer_b.join();

  EXPECT_TRUE(at_b == a_to_b) << "received " << at_b.size() << " of " << a_to_b.size();
  EXPECT_TRUE(at_a == b_to_a) << "received " << at_a.size() << " of " << b_to_a.size();
  EXPECT_TRUE(eventually([&] {
    auto now = current(pair.id);
    return now.bytes_a_to_b == a_to_b.size() && now.bytes_b_to_a == b_to_a.size();
  })) << current(pair.id).bytes_a_to_b << " / " << current(pair.id).bytes_b_to_a;
}

TEST_F(BridgeTest, OneDirectionMovesOnlyItsCounter) {
  PairRecord pair = create();
  UniqueFd side_a = open_port(pair.port_a);
  UniqueFd side_b = open_port(pair.port_b);
  write_all(side_a.get(), "0123456789");
  EXPECT_EQ(read_for(side_b.get(), 10), "0123456789");
  EXPECT_TRUE(eventually([&] { return current(pair.id).bytes_a_to_b == 10; }));
  EXPECT_EQ(read_available(side_b.get(), 50ms), "");
  EXPECT_EQ(current(pair.id).bytes_a_to_b, 10u);
  EXPECT_EQ(current(pair.id).bytes_b_to_a, 0u);
}

TEST_F(BridgeTest, DeliveredWhileTheOtherSideIsNotOpen) {
  PairRecord pair = create();
  UniqueFd side_a = open_port(pair.port_a);
  write_all(side_a.get(), "early");
  // The pair holds slave B open, so pseudo-terminal B takes the bytes now.
  EXPECT_TRUE(eventually([&] { return current(pair.id).bytes_a_to_b == 5; }));
  UniqueFd side_b = open_port(pair.port_b);
  EXPECT_EQ(read_for(side_b.get(), 5), "early");
}

TEST_F(BridgeTest, AStalledReaderStallsOnlyItsDirection) {
  PairRecord pair = create();
  UniqueFd side_a = open_port(pair.port_a);
  UniqueFd side_b = open_port(pair.port_b);

  // Nobody reads side B: write at A until everything on the way is full.
  std::string sent = fill_until_stalled(side_a.get());
  std::uint64_t stalled_at = current(pair.id).bytes_a_to_b;
  EXPECT_LT(stalled_at, sent.size());

  // The other direction still flows, and a listing does not wait on the stall.
  write_all(side_b.get(), "still here");
  EXPECT_EQ(read_for(side_a.get(), 10), "still here");
  EXPECT_TRUE(eventually([&] { return current(pair.id).bytes_b_to_a == 10; }));
  EXPECT_EQ(current(pair.id).bytes_a_to_b, stalled_at);
  EXPECT_EQ(manager.list_pairs().size(), 1u);

  // Once B reads again, everything arrives in order and is counted.
  std::string at_b = read_for(side_b.get(), sent.size(), 10s);
  EXPECT_TRUE(at_b == sent) << "received " << at_b.size() << " of " << sent.size();
  EXPECT_TRUE(eventually([&] { return current(pair.id).bytes_a_to_b == sent.size(); }));
}

// Terminal masters that some epoll instance of this process watches for
// writability, from what /proc shows of each instance.
int masters_watched_for_room() {
  namespace fs = std::filesystem;
  int watched = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error) != "anon_inode:[eventpoll]") continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string line; std::getline(info, line);) {
      int target = -1;
      unsigned events = 0;
      if (std::sscanf(line.c_str(), "tfd: %d events: %x", &target, &events) != 2) continue;
      bool master = fs::read_symlink("/proc/self/fd/" + std::to_string(target), error) == "/dev/ptmx";
      if (master && (events & EPOLLOUT)) ++watched;
    }
  }
  return watched;
}

// Once a full side has been read empty, the bridge must stop watching its
// master for room: otherwise every later read at that side wakes the bridge
// thread for nothing, and one-byte exchanges slow down several times over.
TEST_F(BridgeTest, NoWatchForRoomOutlivesTheStall) {
  PairRecord pair = create();
  UniqueFd side_a = open_port(pair.port_a);
  UniqueFd side_b = open_port(pair.port_b);
  std::string sent = fill_until_stalled(side_a.get());
  ASSERT_EQ(read_for(side_b.get(), sent.size(), 10s).size(), sent.size());
  ASSERT_TRUE(eventually([&] { return current(pair.id).bytes_a_to_b == sent.size(); }));

  EXPECT_EQ(masters_watched_for_room(), 0);
  // The direction back over the same master still moves.
  write_all(side_b.get(), "back");
  EXPECT_EQ(read_for(side_a.get(), 4), "back");
}

// A program that hangs its side up (vhangup(), as getty does) and closes it
// leaves the direction into that side waiting for room that the kernel never
// announces. Once the side is opened again, everything written after that
// must arrive, and the bytes that were on their way must arrive or be counted
// as taken (the hangup discards what the terminal held), never stay stuck.
TEST_F(BridgeTest, HungUpSideFlowsAgainAfterReopen) {
  for (bool towards_b : {true, false}) {
    SCOPED_TRACE(towards_b ? "A to B" : "B to A");
    PairRecord pair = create();
    const std::string writer_link = towards_b ? pair.port_a : pair.port_b;
    const std::string hung_link = towards_b ? pair.port_b : pair.port_a;
    auto counted = [&] {
      PairRecord now = current(pair.id);
      return towards_b ? now.bytes_a_to_b : now.bytes_b_to_a;
    };
    UniqueFd writer = open_port(writer_link);
    {
      UniqueFd hung = open_port(hung_link);
      ASSERT_EQ(::ioctl(hung.get(), TIOCVHANGUP), 0) << std::strerror(errno);
    }
    // More than the terminal behind the hung-up side holds.
    std::string before = fill_until_stalled(writer.get());
    ASSERT_GT(before.size(), 8192u);

    UniqueFd reopened = open_port(hung_link);
    std::string after;
    for (int i = 0; i < 3000; ++i) after.push_back(static_cast<char>('a' + i % 26));
    // The writer is non-blocking (a stuck direction fills it up): feed what it takes while reading.
    std::string_view unsent = after;
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!received.ends_with(after) && std::chrono::steady_clock::now() < deadline) {
      ssize_t n = unsent.empty() ? 0 : ::write(writer.get(), unsent.data(), unsent.size());
      if (n > 0) unsent.remove_prefix(static_cast<std::size_t>(n));
      received += read_available(reopened.get(), 20ms);
    }

    ASSERT_TRUE(received.ends_with(after)) << "received " << received.size() << " bytes, counted " << counted();
    // What arrived of the earlier bytes came in order: a piece of them, as the hangup may drop the start.
    std::string earlier = received.substr(0, received.size() - after.size());
    EXPECT_NE(before.find(earlier), std::string::npos) << earlier.size() << " earlier bytes out of order";
    EXPECT_TRUE(eventually([&] { return counted() == before.size() + after.size(); }))
        << counted() << " of " << before.size() + after.size();
    ASSERT_TRUE(manager.remove_pair(pair.id).ok());
  }
}

TEST_F(BridgeTest, RemovedWhileWaitingForRoom) {
  auto baseline = open_fds();
  PairRecord pair = create();
  {
    UniqueFd side_a = open_port(pair.port_a);
    UniqueFd side_b = open_port(pair.port_b);
    fill_until_stalled(side_a.get());  // the A-to-B task now waits for room at B
    ASSERT_TRUE(manager.remove_pair(pair.id).ok());
  }
  EXPECT_TRUE(eventually([&] { return fds_opened_since(baseline).empty(); }));
}

TEST_F(BridgeTest, RemovedWhileTrafficFlows) {
  auto baseline = open_fds();
  PairRecord pair = create();
  {
    UniqueFd side_a = open_port(pair.port_a);
    UniqueFd side_b = open_port(pair.port_b);
    // Both sides write and read as fast as they can until the pair goes away
    // under them (their calls then fail).
    std::atomic<bool> stop{false};
    auto pump = [&](int fd) {
      std::string block(4096, 'p');
      char sink[4096];
      while (!stop) {
        if (::write(fd, block.data(), block.size()) < 0 && errno != EAGAIN) break;
        if (::read(fd, sink, sizeof sink) < 0 && errno != EAGAIN) break;
      }
    };
    for (int fd : {side_a.get(), side_b.get()}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::thread pump_a(pump, side_a.get());
    std::thread pump_b(pump, side_b.get());
    ASSERT_TRUE(eventually([&] { return current(pair.id).bytes_a_to_b > 100000 && current(pair.id).bytes_b_to_a > 100000; }));
    ASSERT_TRUE(manager.remove_pair(pair.id).ok());
    stop = true;
    pump_a.join();
    pump_b.join();
  }
  EXPECT_TRUE(manager.pty_records().empty());
  EXPECT_TRUE(eventually([&] { return fds_opened_since(baseline).empty(); }));
}

}  // namespace
}  // namespace movri

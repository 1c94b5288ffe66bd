// The traffic monitor of real pairs: what the bridge moved, kept exactly, in
// order and within the ring's bound; switched on, resized and off.

#include "core/manager.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

namespace movri {
namespace {

using namespace movri::testing;

std::int64_t wall_clock_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct TrafficMonitorTest : ::testing::Test {
  TempHome home;
  PairManager manager;
  PairRecord pair = create();
  UniqueFd a = open_port(pair.port_a);
  UniqueFd b = open_port(pair.port_b);

  PairRecord create() {
    auto record = manager.create_pair({ProviderKind::pty, {}, {}, {}});
    if (!record) throw std::runtime_error(record.error().text());
    return *record;
  }

  TrafficSlice everything() {
    auto slice = manager.monitor_read(pair.id, std::nullopt, SIZE_MAX);
    if (!slice) throw std::runtime_error(slice.error());
    return slice->slice;
  }

  // Writes total bytes at A as fast as it can while a thread reads them at B;
  // returns how many arrived.
  std::size_t stream(std::size_t total, char (*byte_at)(std::size_t)) {
    std::size_t received = 0;
    std::thread reader([&] {
      char buffer[1 << 16];
      pollfd readable{b.get(), POLLIN, 0};
      while (received < total && ::poll(&readable, 1, 5000) > 0) {
        ssize_t got = ::read(b.get(), buffer, sizeof buffer);
        if (got <= 0) return;
        received += static_cast<std::size_t>(got);
      }
    });
    std::string block(1 << 16, '\0');
    for (std::size_t sent = 0; sent < total; sent += block.size()) {
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = byte_at(sent + i);
      write_all(a.get(), block);
    }
    reader.join();
    return received;
  }

  std::uint64_t moved_a_to_b() {
    for (auto& record : manager.pty_records())
      if (record.id == pair.id) return record.bytes_a_to_b;
    return 0;
  }
};

TEST_F(TrafficMonitorTest, KeepsTheExactBytesOfAnExchangeInOrder) {
  auto started = manager.monitor_start(pair.id, TrafficMonitor::default_capacity);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->id, pair.id);
  EXPECT_EQ(started->state.capacity, 1u << 20);
  EXPECT_EQ(started->state.next_seq, 0u);

  std::string all_bytes;
  for (int value = 0; value < 256; ++value) all_bytes.push_back(static_cast<char>(value));
  struct Turn {
    TrafficDirection dir;
    std::string data;
  };
  const std::vector<Turn> exchange = {
      {TrafficDirection::a_to_b, "AT+PING\r"}, {TrafficDirection::b_to_a, all_bytes}, {TrafficDirection::a_to_b, "x"}};
  auto before = wall_clock_us();
  for (const auto& turn : exchange) {
    bool a_sends = turn.dir == TrafficDirection::a_to_b;
    write_all((a_sends ? a : b).get(), turn.data);
    ASSERT_EQ(read_for((a_sends ? b : a).get(), turn.data.size()), turn.data);
  }
  // Recorded once each write returned, a moment after the reader had it.
  std::size_t total = 0;
  for (const auto& turn : exchange) total += turn.data.size();
  ASSERT_TRUE(eventually([&] {
    std::size_t recorded = 0;
    for (const auto& chunk : everything().chunks) recorded += chunk.data.size();
    return recorded == total;
  }));
  auto after = wall_clock_us();

  // The chunks of one turn may be split; joined per turn they are the turn.
  TrafficSlice slice = everything();
  std::vector<Turn> seen;
  std::uint64_t expected_seq = 0;
  std::int64_t last_time = before;
  for (const auto& chunk : slice.chunks) {
    EXPECT_EQ(chunk.seq, expected_seq++);
    EXPECT_GE(chunk.time_us, last_time);
    last_time = chunk.time_us;
    if (seen.empty() || seen.back().dir != chunk.dir) seen.push_back({chunk.dir, ""});
    seen.back().data += chunk.data;
  }
  EXPECT_LE(last_time, after);
  ASSERT_EQ(seen.size(), exchange.size());
  for (std::size_t i = 0; i < exchange.size(); ++i) {
    EXPECT_EQ(seen[i].dir, exchange[i].dir) << i;
    EXPECT_EQ(seen[i].data, exchange[i].data) << i;
  }
  EXPECT_EQ(slice.state.next_seq, expected_seq);
  EXPECT_EQ(slice.state.dropped_bytes, 0u);
  EXPECT_FALSE(slice.more);
}

long resident_bytes() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

TEST_F(TrafficMonitorTest, AFullSpeedStreamStaysWithinTheRing) {
  constexpr std::size_t capacity = 64 << 10;
  constexpr std::size_t total = 16 << 20;
  auto byte_at = +[](std::size_t position) { return static_cast<char>(position % 251); };
  ASSERT_TRUE(manager.monitor_start(pair.id, capacity));
  long resident_before = resident_bytes();

  ASSERT_EQ(stream(total, byte_at), total);
  ASSERT_TRUE(eventually([&] { return moved_a_to_b() == total; }));

  TrafficSlice slice = everything();
  std::size_t kept = 0;
  for (const auto& chunk : slice.chunks) kept += chunk.data.size();
  EXPECT_LE(kept, capacity);
  EXPECT_GT(kept, capacity / 2);
  EXPECT_EQ(slice.state.dropped_bytes + kept, total);
  EXPECT_EQ(slice.state.next_seq - slice.state.first_seq, slice.chunks.size());
  // What is kept is the stream's end, byte for byte.
  std::size_t position = total - kept;
  for (const auto& chunk : slice.chunks) {
    EXPECT_EQ(chunk.dir, TrafficDirection::a_to_b);
    for (char byte : chunk.data) ASSERT_EQ(byte, byte_at(position++)) << "at " << position - 1;
  }
  // 256 times the ring went through: far more than the ring would show if it grew.
  EXPECT_LT(resident_bytes() - resident_before, 4l << 20);
}

TEST_F(TrafficMonitorTest, StoppingFreesTheRing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer holds freed memory back from the system";
#endif
  constexpr std::size_t capacity = 16 << 20;
  ASSERT_TRUE(manager.monitor_start(pair.id, capacity));
  ASSERT_EQ(stream(capacity + (1 << 20), [](std::size_t i) { return static_cast<char>(i); }), capacity + (1 << 20));
  long resident_full = resident_bytes();
  ASSERT_TRUE(manager.monitor_stop(pair.id));
  EXPECT_GT(resident_full - resident_bytes(), 12l << 20) << "the ring's memory stayed";
}

// Held, the capture keeps its memory to be read and saved; whatever ends
// the hold gives the memory back.
TEST_F(TrafficMonitorTest, AHeldRingKeepsItsMemoryUntilStoppedRestartedOrRemoved) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer holds freed memory back from the system";
#endif
  constexpr std::size_t capacity = 16 << 20;
  struct Ending {
    const char* name;
    std::function<bool()> end;
  };
  const std::vector<Ending> endings = {
      {"stop", [&] { return bool(manager.monitor_stop(pair.id)); }},
      {"start", [&] { return manager.monitor_start(pair.id, TrafficMonitor::min_capacity) && manager.monitor_stop(pair.id); }},
      {"removal", [&] { return bool(manager.remove_pair(pair.id)); }},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    ASSERT_TRUE(manager.monitor_start(pair.id, capacity));
    ASSERT_EQ(stream(capacity + (1 << 20), [](std::size_t i) { return static_cast<char>(i); }), capacity + (1 << 20));
    // The status only: reading a full ring would copy it onto the heap.
    ASSERT_TRUE(eventually([&] { return manager.monitor_status().at(0).state.dropped_bytes > 0; }));
    long resident_full = resident_bytes();
    auto held = manager.monitor_hold(pair.id);
    ASSERT_TRUE(held) << held.error();
    EXPECT_FALSE(held->recording);
    EXPECT_LT(resident_full - resident_bytes(), 1l << 20) << "holding gave the capture up";
    EXPECT_EQ(manager.monitor_status().at(0).recording, false);
    ASSERT_TRUE(ending.end());
    EXPECT_GT(resident_full - resident_bytes(), 12l << 20) << "the held ring's memory stayed";
  }
}

// The allocator keeps freed blocks of this size for the next allocation
// (all the more in the arenas of the command runtime's threads, which start
// and stop monitors), so after a few rounds a process that once monitored
// would hold several rings' worth.
TEST(TrafficMonitorMemory, EveryRoundOfRingsGoesBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer holds freed memory back from the system";
#endif
  constexpr std::size_t capacity = TrafficMonitor::max_capacity;
  const std::string chunk(8192, 'm');
  TrafficMonitor monitors[3];
  auto on_a_thread = [](auto work) { std::thread(work).join(); };
  long before = resident_bytes();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (auto& monitor : monitors)
      on_a_thread([&] {
        ASSERT_TRUE(monitor.start(capacity));
        for (std::size_t filled = 0; filled < capacity; filled += chunk.size())
          monitor.record(TrafficDirection::a_to_b, chunk);
      });
    EXPECT_GT(resident_bytes() - before, 40l << 20) << "the rings were not filled";
    for (auto& monitor : monitors) on_a_thread([&] { monitor.stop(); });
    EXPECT_LT(resident_bytes() - before, 2l << 20);
  }
}

// A ring's whole memory, its chunk headers included, stays close to its
// capacity even when the chunks are tiny.
TEST(TrafficMonitorMemory, TinyChunksCostLittleMoreThanTheirBytes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's own bookkeeping blurs the figure";
#endif
  constexpr std::size_t capacity = TrafficMonitor::max_capacity;
  const std::string tiny(32, 't');
  TrafficMonitor monitor;
  long before = resident_bytes();
  ASSERT_TRUE(monitor.start(capacity));
  for (std::size_t filled = 0; filled < 2 * capacity; filled += tiny.size())
    monitor.record(TrafficDirection::b_to_a, tiny);
  EXPECT_LE(resident_bytes() - before, static_cast<long>(capacity * 11 / 10));
  monitor.stop();
}

// Out of memory, a start says so in the user's terms and leaves the monitor
// as it was. Run in a child, whose address space is limited.
TEST(TrafficMonitorMemory, NotEnoughMemoryIsAnAnswer) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit left";
#endif
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) try {
    ::close(report[0]);
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE)) + (100l << 20);
    ::setrlimit(RLIMIT_AS, &limit);
    std::string said = "every start succeeded";
    std::vector<std::unique_ptr<TrafficMonitor>> monitors;
    for (int i = 0; i < 20; ++i) {
      auto& monitor = monitors.emplace_back(std::make_unique<TrafficMonitor>());
      auto started = monitor->start(TrafficMonitor::max_capacity);
      if (started) continue;
      said = started.error() + (monitor->state() ? " (left on)" : "");
      if (!monitors.front()->state()) said += " (the first ring was lost)";
      break;
    }
    write_all(report[1], said);
    ::_exit(0);
  } catch (...) {
    ::_exit(3);  // never back into the test runner, which would go on in the child
  }
  ::close(report[1]);
  std::string said = read_for(report[0], 4096, 10s);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child died: " << status;
  EXPECT_EQ(said,
            "not enough memory for a traffic monitor of 16777216 bytes: choose a smaller capacity, or stop the "
            "monitors of other pairs");
}

// A chunk's time is when it crossed to the other side: while that side is
// not read, what the bridge holds back has not crossed yet.
TEST_F(TrafficMonitorTest, AChunkIsStampedWhenItIsDelivered) {
  ASSERT_TRUE(manager.monitor_start(pair.id, TrafficMonitor::max_capacity));
  ::fcntl(a.get(), F_SETFL, ::fcntl(a.get(), F_GETFL) | O_NONBLOCK);
  std::string block(4096, 'd');
  auto stalled_at = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < stalled_at) {
    if (::write(a.get(), block.data(), block.size()) > 0) continue;
    pollfd writable{a.get(), POLLOUT, 0};
    if (::poll(&writable, 1, 300) == 0) break;
  }
  ASSERT_TRUE(bridge_threads_asleep());  // the bridge waits for B's side to take more
  // What B's side took so far; the bridge holds at least one more chunk read at A.
  std::uint64_t delivered = moved_a_to_b();
  std::int64_t reading_from = wall_clock_us();
  std::size_t stamped_before = 0;
  for (const auto& chunk : everything().chunks)
    if (chunk.time_us < reading_from) stamped_before += chunk.data.size();
  EXPECT_GT(stamped_before, 0u);
  EXPECT_EQ(stamped_before, delivered) << "chunks stamped before they crossed";
  // Once B's side is read, the rest crosses, and is stamped then.
  while (!read_available(b.get(), 200ms).empty()) {
  }
  std::size_t stamped_after = 0;
  for (const auto& chunk : everything().chunks)
    if (chunk.time_us >= reading_from) stamped_after += chunk.data.size();
  EXPECT_GT(stamped_after, 0u);
}

// Paced, a chunk crosses when the line would have carried it, not when the
// bridge took it from the sender.
TEST_F(TrafficMonitorTest, APacedChunkIsStampedAtTheLinesPace) {
  ASSERT_TRUE(manager.monitor_start(pair.id, 4096));
  termios attributes{};
  ::tcgetattr(a.get(), &attributes);
  ::cfsetspeed(&attributes, B300);  // one byte in 33 ms
  ::tcsetattr(a.get(), TCSANOW, &attributes);
  auto idle = bridge_threads_asleep();
  ASSERT_TRUE(idle);
  ASSERT_TRUE(manager.set_pacing(pair.id, true));
  ASSERT_TRUE(bridge_threads_asleep(*idle));  // paced, the bridge waits for A
  std::int64_t written_at = wall_clock_us();
  write_all(a.get(), "abc");
  ASSERT_EQ(read_for(b.get(), 3, 2s), "abc");
  ASSERT_TRUE(eventually([&] {
    std::size_t recorded = 0;
    for (const auto& chunk : everything().chunks) recorded += chunk.data.size();
    return recorded == 3;
  }));
  auto chunks = everything().chunks;
  ASSERT_FALSE(chunks.empty());
  EXPECT_GE(chunks.front().time_us - written_at, 30'000) << "stamped before the line carried it";
  EXPECT_GE(chunks.back().time_us - written_at, 90'000);
}

TEST_F(TrafficMonitorTest, SwitchedOnResizedAndOff) {
  ASSERT_TRUE(manager.monitor_start(pair.id, 8192));
  for (char c : std::string("abc")) {
    write_all(a.get(), std::string(3000, c));
    ASSERT_EQ(read_for(b.get(), 3000).size(), 3000u);
  }
  // The bridge may split a write into chunks, and whole chunks are dropped:
  // what is kept is the newest part of what was sent, whole chunks of it.
  const std::string sent = std::string(3000, 'a') + std::string(3000, 'b') + std::string(3000, 'c');
  auto kept_text = [&] {
    std::string text;
    for (const auto& chunk : everything().chunks) text += chunk.data;
    return text;
  };
  // A chunk is recorded once its write returned, a moment after side B
  // could read it.
  ASSERT_TRUE(eventually([&] { return everything().state.dropped_bytes + kept_text().size() == sent.size(); }));
  std::string kept = kept_text();
  EXPECT_TRUE(sent.ends_with(kept));
  EXPECT_LE(kept.size(), 8192u);
  EXPECT_GE(kept.size(), 6000u);
  EXPECT_EQ(everything().state.dropped_bytes + kept.size(), sent.size());

  // Again with the same capacity: nothing changes.
  auto same = manager.monitor_start(pair.id, 8192);
  ASSERT_TRUE(same);
  EXPECT_EQ(kept_text(), kept);
  std::uint64_t next_seq = same->state.next_seq;

  // Smaller: the newest chunks that fit, the rest counted as dropped.
  auto resized = manager.monitor_start(pair.id, 4096);
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->state.capacity, 4096u);
  EXPECT_EQ(resized->state.next_seq, next_seq);
  std::string newest = kept_text();
  EXPECT_TRUE(sent.ends_with(newest));
  EXPECT_LE(newest.size(), 4096u);
  EXPECT_GT(newest.size(), 0u);
  EXPECT_EQ(resized->state.dropped_bytes + newest.size(), sent.size());

  // Off: the ring is gone, and so is the pair from the status.
  ASSERT_TRUE(manager.monitor_stop(pair.id));
  ASSERT_TRUE(manager.monitor_stop(pair.id));  // already off: no error
  EXPECT_TRUE(manager.monitor_status().empty());
  auto off = manager.monitor_read(pair.id, std::nullopt, 100);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error(), "the traffic monitor of " + pair.id + " is off");
  write_all(a.get(), "unseen");
  ASSERT_EQ(read_for(b.get(), 6), "unseen");

  // On again: an empty ring whose numbers carry on.
  auto again = manager.monitor_start(pair.id, 4096);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->state.first_seq, next_seq);
  EXPECT_EQ(again->state.next_seq, next_seq);
  EXPECT_EQ(again->state.dropped_bytes, 0u);
  write_all(a.get(), "seen");
  ASSERT_EQ(read_for(b.get(), 4), "seen");
  ASSERT_TRUE(eventually([&] { return !everything().chunks.empty(); }));
  auto slice = everything();
  ASSERT_FALSE(slice.chunks.empty());
  EXPECT_EQ(slice.chunks.front().seq, next_seq);
  EXPECT_EQ(kept_text(), "seen");
  auto statuses = manager.monitor_status();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].id, pair.id);
}

TEST_F(TrafficMonitorTest, RefusesWhatCannotBe) {
  const std::string range = "monitor capacity must be between 4096 and 16777216 bytes";
  const std::string gone = "端口对不存在: pty-nothing";
  struct Case {
    std::string id;
    std::size_t capacity;
    std::string error;
  };
  const std::vector<Case> cases = {
      {pair.id, 4095, range},       {pair.id, 16777217, range}, {pair.id, 0, range},
      {"pty-nothing", 4096, gone},  {"com0com-1", 4096, "端口对不存在: com0com-1"},
  };
  for (const auto& c : cases) {
    auto started = manager.monitor_start(c.id, c.capacity);
    ASSERT_FALSE(started) << c.id << " " << c.capacity;
    EXPECT_EQ(started.error(), c.error);
  }
  EXPECT_TRUE(manager.monitor_status().empty());
  EXPECT_EQ(manager.monitor_stop("pty-nothing").error(), gone);
  EXPECT_EQ(manager.monitor_read("pty-nothing", std::nullopt, 100).error(), gone);
  for (std::size_t edge : {std::size_t{4096}, std::size_t{16777216}}) EXPECT_TRUE(manager.monitor_start(pair.id, edge));
}

TEST_F(TrafficMonitorTest, ARemovedPairLeavesTheStatus) {
  ASSERT_TRUE(manager.monitor_start(pair.id, 4096));
  PairRecord other = create();
  ASSERT_TRUE(manager.monitor_start(other.id, 4096));
  ASSERT_TRUE(manager.remove_pair(pair.id));
  auto statuses = manager.monitor_status();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].id, other.id);
  EXPECT_EQ(manager.monitor_read(pair.id, std::nullopt, 100).error(), "端口对不存在: " + pair.id);
}

}  // namespace
}  // namespace movri

// The traffic monitor of real pairs: what the bridge moved, kept exactly, in
// order and within the ring's bound; switched on, resized and off.

#include "core/manager.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <poll.h>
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
  auto byte_at = [](std::size_t position) { return static_cast<char>(position % 251); };
  ASSERT_TRUE(manager.monitor_start(pair.id, capacity));
  long resident_before = resident_bytes();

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
  ASSERT_EQ(received, total);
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

TEST_F(TrafficMonitorTest, SwitchedOnResizedAndOff) {
  ASSERT_TRUE(manager.monitor_start(pair.id, 8192));
  for (char c : std::string("abc")) {
    write_all(a.get(), std::string(3000, c));
    ASSERT_EQ(read_for(b.get(), 3000).size(), 3000u);
  }
  // The bridge may split a write: what counts is the bytes kept.
  auto kept_text = [&] {
    std::string text;
    for (const auto& chunk : everything().chunks) text += chunk.data;
    return text;
  };
  EXPECT_EQ(kept_text(), std::string(3000, 'b') + std::string(3000, 'c'));

  // Again with the same capacity: nothing changes.
  auto same = manager.monitor_start(pair.id, 8192);
  ASSERT_TRUE(same);
  EXPECT_EQ(kept_text(), std::string(3000, 'b') + std::string(3000, 'c'));
  std::uint64_t next_seq = same->state.next_seq;

  // Smaller: the newest chunks that fit, the rest counted as dropped.
  auto resized = manager.monitor_start(pair.id, 4096);
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->state.capacity, 4096u);
  EXPECT_EQ(resized->state.next_seq, next_seq);
  std::string newest = kept_text();
  EXPECT_LE(newest.size(), 4096u);
  EXPECT_TRUE(std::string(3000, 'c').ends_with(newest) || newest.ends_with(std::string(3000, 'c')));
  EXPECT_EQ(resized->state.dropped_bytes + newest.size(), 9000u);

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

// Baud pacing: the pacer's arithmetic at the rates a serial line runs at, and
// a paced bridge between real pseudo-terminals.

#include "core/bridge/bridge_thread.h"
#include "core/bridge/pacer.h"
#include "core/pty/pty_endpoint.h"
#include "core/tests/exact_rate.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <termios.h>
#include <unistd.h>

namespace movri {
namespace {

using namespace movri::testing;
using Clock = Pacer::Clock;

LineSettings line(std::uint32_t baud, std::uint8_t stop_bits = 1, std::optional<std::uint8_t> data_bits = {},
                  std::optional<Parity> parity = {}) {
  return {baud, baud, data_bits, parity, stop_bits, false, false};
}

TEST(Pacer, CarriesWhatTheLineCarriesInASecond) {
  struct Case {
    LineSettings sender;
    std::size_t bytes_per_second;  // baud over the bits of one byte
    std::size_t chunk;             // what a slice of 10 ms carries, 1 to 8 192 bytes
  };
  const Case cases[] = {
      {line(300), 30, 1},
      {line(9600), 960, 9},
      {line(9600, 2), 872, 8},  // 11 bits a byte
      {line(9600, 1, 7, Parity::even), 960, 9},
      {line(115200), 11520, 115},
      {line(4000000), 400000, 4000},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.sender.baud_out);
    auto rate = output_rate(each.sender);
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->chunk_bytes(CopyTask::chunk_capacity), each.chunk);

    // A sender that always has bytes waiting, read in chunks as the bridge does.
    Pacer pacer;
    auto start = Clock::now();
    pacer.restart(start);
    std::size_t delivered = 0;
    for (auto at = start; at - start < std::chrono::seconds(1);) {
      at = pacer.due(each.chunk, *rate, at, true);
      if (at - start <= std::chrono::seconds(1)) delivered += each.chunk;
    }
    EXPECT_GE(delivered, each.bytes_per_second * 98 / 100);
    EXPECT_LE(delivered, each.bytes_per_second);
  }
  EXPECT_FALSE(output_rate(line(0)));  // B0: the program hung up its line
}

TEST(Pacer, MakesUpForItsOwnLatenessOnlySoFar) {
  const LineRate rate{9600, 10};  // 9 bytes: 9 375 000 ns
  const auto chunk_time = std::chrono::nanoseconds(9'375'000);
  auto start = Clock::now();
  struct Case {
    std::chrono::milliseconds read_late;  // after the line was free
    bool queued;
    std::chrono::nanoseconds due_after_free;
  };
  const Case cases[] = {
      {0ms, true, chunk_time},
      {40ms, true, chunk_time},                // the thread ran late: the next chunk makes up for it
      {300ms, true, 200ms + chunk_time},       // stalled for long: no burst of more than 100 ms
      {40ms, false, 40ms + chunk_time},        // arrived on an idle line
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.read_late.count());
    Pacer pacer;
    pacer.restart(start);
    EXPECT_EQ(pacer.due(9, rate, start + each.read_late, each.queued) - start, each.due_after_free);
  }
}

// Two pseudo-terminals joined by a bridge, the masters also kept by the test
// to look at what waits in them.
struct PacedBridge {
  PtyEndpoint a = open_pty_endpoint().value();
  PtyEndpoint b = open_pty_endpoint().value();
  UniqueFd a_master{::dup(a.master.get())};
  std::shared_ptr<ByteCounter> a_to_b = std::make_shared<ByteCounter>(0);
  BridgeThread thread;
  PairBridge* bridge = thread
                           .start(std::move(a.master), std::move(b.master), a_to_b, std::make_shared<ByteCounter>(0),
                                  std::make_shared<TrafficMonitor>())
                           .value();

  ~PacedBridge() { thread.stop(bridge); }

  void set_rate(int slave, speed_t speed) {
    termios attributes{};
    ::tcgetattr(slave, &attributes);
    ::cfsetspeed(&attributes, speed);
    ::tcsetattr(slave, TCSANOW, &attributes);
  }
  // Bytes written at side A that the bridge has not read yet.
  int waiting_at_a() {
    int count = -1;
    ::ioctl(a_master.get(), FIONREAD, &count);
    return count;
  }
};

TEST(PacedBridge, ASlowLineLeavesTheBytesWithTheSenderAndANewRateTakesEffectAtOnce) {
  PacedBridge pair;
  pair.set_rate(pair.a.slave.get(), B300);
  pair.thread.set_pacing(pair.bridge, true);
  std::string sent(4096, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7);
  auto started = Clock::now();
  write_all(pair.a.slave.get(), sent);

  // 300 baud: 30 bytes a second, read one at a time as the line takes them,
  // never ahead of the line.
  std::string arrived = read_for(pair.b.slave.get(), 4096, 500ms);
  auto elapsed = Clock::now() - started;
  EXPECT_GE(arrived.size(), 3u);
  EXPECT_LE(arrived.size(), static_cast<std::size_t>(elapsed / (std::chrono::milliseconds(1000) / 30)) + 1);
  // What was not delivered waits at A, but for the one byte the bridge holds
  // and one the kernel keeps back for a moment (A's queue takes 4 095 bytes).
  EXPECT_TRUE(eventually([&] {
    int waiting = pair.waiting_at_a();
    return waiting + static_cast<int>(pair.a_to_b->load()) + 2 >= static_cast<int>(sent.size());
  }, 1s)) << pair.waiting_at_a() << " bytes wait at A";

  // At 4 000 000 baud the rest takes about 10 ms.
  pair.set_rate(pair.a.slave.get(), B4000000);
  arrived += read_for(pair.b.slave.get(), sent.size() - arrived.size(), 2s);
  EXPECT_EQ(arrived, sent);

  // Nothing more to send: once the bridge thread has gone back to sleep, no
  // timer wakes it.
  auto before = bridge_threads_asleep();
  ASSERT_TRUE(before);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(bridge_thread_wakeups(), *before);

  // Pacing off: a stream goes at full speed again.
  pair.set_rate(pair.a.slave.get(), B300);
  pair.thread.set_pacing(pair.bridge, false);
  write_all(pair.a.slave.get(), sent);
  EXPECT_EQ(read_for(pair.b.slave.get(), sent.size(), 2s), sent);
}

// The rate and chunk size come from the line as it is when a chunk is read,
// not as it was when the bridge began waiting for the sender.
TEST(PacedBridge, ARateChangedWhileTheLineIsIdleGovernsTheNextBytes) {
  struct Case {
    speed_t idle_at;
    speed_t then;
    std::size_t bytes;  // two seconds' worth at the new rate
  };
  const Case cases[] = {{B4000000, B9600, 1920}, {B38400, B300, 60}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.bytes);
    PacedBridge pair;
    pair.set_rate(pair.a.slave.get(), each.idle_at);
    auto idle = bridge_threads_asleep();
    ASSERT_TRUE(idle);
    pair.thread.set_pacing(pair.bridge, true);
    ASSERT_TRUE(bridge_threads_asleep(*idle));  // paced, the bridge waits for A
    pair.set_rate(pair.a.slave.get(), each.then);
    std::string sent(each.bytes, 'x');
    auto started = Clock::now();
    write_all(pair.a.slave.get(), sent);
    EXPECT_EQ(read_for(pair.b.slave.get(), sent.size(), 4s), sent);
    auto elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_GE(elapsed, 1.9);
    EXPECT_LE(elapsed, 3.0);  // timers run late on a busy machine
  }
}

// A line fast enough that a paced chunk (10 ms of it) is more than one read
// of a pseudo-terminal gives: each chunk is still no more than its share.
TEST(PacedBridge, AFastLineIsNotOvertakenEither) {
  PacedBridge pair;
  ASSERT_TRUE(set_exact_rate(pair.a.slave.get(), 8'000'000));  // 8N1: 800 000 bytes a second
  pair.thread.set_pacing(pair.bridge, true);
  std::string sent(400'000, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 13);
  auto started = Clock::now();
  std::thread writer([&] { write_all(pair.a.slave.get(), sent); });
  std::string arrived = read_for(pair.b.slave.get(), sent.size(), 5s);
  auto elapsed = Clock::now() - started;
  writer.join();
  EXPECT_EQ(arrived, sent);
  // Half a second of line time, less the first chunk, which goes out at once.
  EXPECT_GE(elapsed, 480ms);
}

}  // namespace
}  // namespace movri

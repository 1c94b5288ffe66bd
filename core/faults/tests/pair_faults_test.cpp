// Seeded faults on real PTY pairs: the same seed gives the same losses run
// after run, a delay holds each chunk at least as long as it says, faults
// switched off (or at zero) leave every byte and count exact, and the
// monitor shows the seed and each fault.

#include "core/faults/tests/managed_pair_test.h"
#include "core/manager.h"
#include "core/monitor/capture_file.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <thread>

namespace movri {
namespace {

using namespace movri::testing;

struct PairFaultsTest : ManagedPairTest {
  void set(const char* args, TrafficDirection dir = TrafficDirection::a_to_b) {
    auto plan = fault_plan_from_json(Json::parse(args));
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_TRUE(manager.set_faults(pair.id, dir, *plan));
  }
  Json faults() { return manager.faults().at(0); }
};

std::string stream_of(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  return bytes;
}

// Writes the bytes at A in pieces, each once the one before has crossed
// (counted delivered or dropped), and reads at B what was delivered.
std::string carry(PairFaultsTest& test, int side_a, int side_b, const std::string& bytes) {
  const std::uint64_t crossed = test.now().bytes_a_to_b;
  auto delivered = [&] { return test.now().bytes_a_to_b - crossed; };
  auto dropped = [&] { return test.faults()["a_to_b"]["counts"]["dropped"].get<std::uint64_t>(); };
  std::string got;
  for (std::size_t at = 0; at < bytes.size(); at += 1000) {
    std::string piece = bytes.substr(at, 1000);
    write_all(side_a, piece);
    EXPECT_TRUE(eventually([&] { return delivered() + dropped() >= at + piece.size(); }));
    got += read_for(side_b, delivered() - got.size());
  }
  return got;
}

TEST_F(PairFaultsTest, SameSeedSameLossesInTwoRuns) {
  UniqueFd a = open_port(pair.port_a);
  UniqueFd b = open_port(pair.port_b);
  const std::string sent = stream_of(20000);
  std::string runs[2];
  for (auto& run : runs) {
    set(R"({"seed":7,"drop":0.01})");  // set anew: the faults start over from the seed
    std::uint64_t crossed = now().bytes_a_to_b;
    run = carry(*this, a.get(), b.get(), sent);
    EXPECT_EQ(now().bytes_a_to_b - crossed, run.size());
    EXPECT_EQ(read_available(b.get(), 20ms), "");
    EXPECT_EQ(faults()["a_to_b"]["counts"]["dropped"], sent.size() - run.size());
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_LT(runs[0].size(), sent.size() - 100);  // about 1 % lost
  EXPECT_GT(runs[0].size(), sent.size() - 400);
  EXPECT_EQ(faults()["b_to_a"], nullptr);
  EXPECT_TRUE(now().faults);
}

// Off, or on at zero, every byte crosses as it was and is counted once.
TEST_F(PairFaultsTest, NoFaultsOffOrAtZero) {
  UniqueFd a = open_port(pair.port_a);
  UniqueFd b = open_port(pair.port_b);
  std::string sent;
  for (int round = 0; round < 40; ++round)
    for (int value = 0; value < 256; ++value) sent.push_back(static_cast<char>(value));
  set(R"({"seed":7,"drop":0.5,"flip":0.5})");
  ASSERT_TRUE(manager.set_faults(pair.id, TrafficDirection::a_to_b, std::nullopt));
  EXPECT_FALSE(now().faults);
  EXPECT_EQ(faults()["a_to_b"], nullptr);
  for (const char* plan : {"off", R"({"seed":7})", R"({"seed":7,"hangup":0,"hangup_ms":100})"}) {
    if (std::string(plan) != "off") set(plan);
    std::uint64_t before = now().bytes_a_to_b;
    std::thread writer([&] { write_all(a.get(), sent); });
    std::string got = read_for(b.get(), sent.size());
    writer.join();
    EXPECT_TRUE(got == sent) << plan << ": " << got.size() << " of " << sent.size();
    EXPECT_TRUE(eventually([&] { return now().bytes_a_to_b - before == sent.size(); })) << plan;
    EXPECT_EQ(read_available(b.get(), 50ms), "") << plan;
  }
  auto counts = faults()["a_to_b"]["counts"];
  EXPECT_EQ(counts["dropped"], 0);
  EXPECT_EQ(counts["flipped"], 0);
  EXPECT_EQ(counts["noise"], 0);
  EXPECT_EQ(counts["hangups"], 0);
  EXPECT_EQ(counts["hangup_lost"], 0);
  EXPECT_GT(counts["chunks"].get<int>(), 0);
}

// The lower bound holds on any machine; late is only what a loaded one adds.
TEST_F(PairFaultsTest, DelayHoldsEachChunkBack) {
  UniqueFd a = open_port(pair.port_a);
  UniqueFd b = open_port(pair.port_b);
  set(R"({"seed":7,"delay_ms":50,"jitter_ms":5})", TrafficDirection::b_to_a);
  for (int round = 0; round < 5; ++round) {
    auto written = std::chrono::steady_clock::now();
    write_all(b.get(), "x");
    ASSERT_EQ(read_for(a.get(), 1, 10s), "x");
    auto took = std::chrono::steady_clock::now() - written;
    EXPECT_GE(took, 45ms) << round;
  }
  EXPECT_EQ(faults()["b_to_a"]["counts"]["delayed"], 5);
}

TEST_F(PairFaultsTest, MonitorShowsTheSeedAndEachFault) {
  UniqueFd a = open_port(pair.port_a);
  UniqueFd b = open_port(pair.port_b);
  ASSERT_TRUE(manager.monitor_start(pair.id, 65536));
  set(R"({"seed":42,"drop":1})");
  write_all(a.get(), "abc");
  ASSERT_TRUE(eventually([&] { return faults()["a_to_b"]["counts"]["dropped"] == 3; }));
  set(R"({"seed":42,"noise":1,"noise_bytes":2,"stall":1,"stall_ms":20})");
  write_all(a.get(), "de");
  ASSERT_EQ(read_for(b.get(), 4).size(), 4u);
  ASSERT_TRUE(eventually([&] { return manager.monitor_read(pair.id, 0, 65536)->slice.chunks.size() >= 6; }));
  auto read = manager.monitor_read(pair.id, 0, 65536);
  ASSERT_TRUE(read);
  std::vector<std::string> seen;
  for (const auto& chunk : read->slice.chunks) {
    Json json = to_json(chunk);
    seen.push_back(json.contains("fault") ? json["fault"].dump() : "bytes " + std::to_string(chunk.data.size()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{R"({"kind":"seed","seed":42})", R"({"kind":"drop","bytes":3,"at":0})",
                                            R"({"kind":"seed","seed":42})", R"({"kind":"noise","bytes":2,"at":0})",
                                            R"({"kind":"stall","ms":20})", "bytes 4"}));
  auto chunks = manager.monitor_read(pair.id, 0, 65536)->slice.chunks;
  std::string line = capture_line(chunks.at(1));
  EXPECT_NE(line.find(" A>B fault: dropped 3 bytes of the chunk from byte 0"), std::string::npos) << line;
  EXPECT_NE(capture_line(chunks.at(0)).find(" A>B fault: seed 42"), std::string::npos);
}

}  // namespace
}  // namespace movri

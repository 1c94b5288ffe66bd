// Parity and framing errors on real PTY pairs: a struck byte reaches the
// receiving program as a real port's line discipline delivers it, by that
// program's input flags; the struck bytes are the ones the seed picks, each
// a fault in the monitor; a side whose frame has no parity gets no parity
// error.

#include "core/faults/fault_injector.h"
#include "core/manager.h"
#include "core/monitor/capture_file.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <set>

namespace movri {
namespace {

using namespace movri::testing;

struct ReceiveErrorsTest : ::testing::Test {
  TempHome home;
  PairManager manager;
  PairRecord pair = make();
  UniqueFd a = open_port(pair.port_a);
  UniqueFd b = open_port(pair.port_b);

  PairRecord make() {
    auto record = manager.create_pair({ProviderKind::pty, {}, {}, {}});
    if (!record) throw std::runtime_error(record.error().text());
    return *record;
  }
  void set(const FaultPlan& plan) { ASSERT_TRUE(manager.set_faults(pair.id, TrafficDirection::a_to_b, plan)); }
  Json counts() { return manager.faults().at(0)["a_to_b"]["counts"]; }
  // The frame a supervised program at B would have set.
  void frame_b(tcflag_t cflag) {
    ASSERT_TRUE(manager.with_pair_lines(pair.id, [&](PairLineAccess& access) {
      access.lines->set_frame(LineSide::b, cflag);
    }));
  }
  void iflag_b(tcflag_t flags) {
    termios settings{};
    ASSERT_EQ(::tcgetattr(b.get(), &settings), 0);
    settings.c_iflag = (settings.c_iflag & ~(INPCK | IGNPAR | PARMRK)) | flags;
    ASSERT_EQ(::tcsetattr(b.get(), TCSANOW, &settings), 0);
  }
};

// Every other byte a \377, which PARMRK doubles unless it was struck.
std::string stream_of(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(i % 2 ? '\377' : static_cast<char>('a' + i % 26));
  return bytes;
}

FaultPlan framing(double p) {
  FaultPlan plan;
  plan.seed = 7;
  plan.framing = p;
  return plan;
}

// The offsets the seed strikes, from the injector alone.
std::set<std::uint64_t> struck_by(const FaultPlan& plan, const std::string& input) {
  FaultInjector injector(plan);
  std::string buffer = input;
  std::set<std::uint64_t> offsets;
  for (const StruckByte& each : injector.apply(buffer, buffer.size(), {true, true}).struck) offsets.insert(each.byte);
  return offsets;
}

struct DeliveryCase {
  const char* name;
  tcflag_t iflag;
  // What the receiver reads for a struck byte and for another.
  std::string (*struck)(char byte);
  std::string (*plain)(char byte);
};

std::string itself(char byte) { return std::string(1, byte); }
std::string doubled(char byte) { return byte == '\377' ? std::string(2, byte) : std::string(1, byte); }

class EachDelivery : public ReceiveErrorsTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(EachDelivery, ReadsAsARealPortDelivers) {
  const DeliveryCase& delivery = GetParam();
  iflag_b(delivery.iflag);
  const std::string sent = stream_of(64);
  const FaultPlan plan = framing(0.25);
  const auto struck = struck_by(plan, sent);
  ASSERT_GT(struck.size(), 4u);
  // A struck \377 and a \377 not struck, both.
  std::set<char> struck_values, plain_values;
  for (std::size_t i = 0; i < sent.size(); ++i) (struck.count(i) ? struck_values : plain_values).insert(sent[i]);
  ASSERT_TRUE(struck_values.count('\377') && plain_values.count('\377'));
  std::string expected;
  for (std::size_t i = 0; i < sent.size(); ++i)
    expected += struck.count(i) ? delivery.struck(sent[i]) : delivery.plain(sent[i]);
  set(plan);
  write_all(a.get(), sent);
  EXPECT_EQ(read_for(b.get(), expected.size()), expected);
  EXPECT_EQ(read_available(b.get(), std::chrono::milliseconds(20)), "");
  EXPECT_EQ(counts()["framing"], struck.size());
  EXPECT_EQ(counts()["parity"], 0);
  // PARMRK is the program's again once the marks are in.
  termios settings{};
  ASSERT_EQ(::tcgetattr(b.get(), &settings), 0);
  EXPECT_EQ(settings.c_iflag & (INPCK | IGNPAR | PARMRK), delivery.iflag);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, EachDelivery,
    ::testing::Values(
        DeliveryCase{"inpck_off", 0, itself, itself},
        // Not looked for, the error goes unseen: the byte is an ordinary one.
        DeliveryCase{"inpck_off_parmrk", PARMRK, doubled, doubled},
        DeliveryCase{"ignpar", INPCK | IGNPAR, [](char) { return std::string(); }, itself},
        DeliveryCase{"parmrk", INPCK | PARMRK,
                     [](char byte) { return std::string{'\377', '\0', byte}; }, doubled},
        DeliveryCase{"inpck", INPCK, [](char) { return std::string(1, '\0'); }, itself}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceiveErrorsTest, MonitorShowsEachStruckByte) {
  iflag_b(INPCK | PARMRK);
  ASSERT_TRUE(manager.monitor_start(pair.id, 65536));
  const std::string sent = stream_of(40);
  const FaultPlan plan = framing(0.2);
  const auto struck = struck_by(plan, sent);
  set(plan);
  write_all(a.get(), sent);
  std::size_t marked = sent.size() + 2 * struck.size();
  for (std::size_t i = 0; i < sent.size(); ++i) marked += sent[i] == '\377' && !struck.count(i);
  EXPECT_EQ(read_for(b.get(), marked).size(), marked);
  ASSERT_TRUE(eventually([&] { return counts()["framing"] == struck.size(); }));
  auto read = manager.monitor_read(pair.id, 0, 65536);
  ASSERT_TRUE(read);
  std::vector<std::uint64_t> seen;
  std::string first_line;
  for (const auto& chunk : read->slice.chunks) {
    Json json = to_json(chunk);
    if (!json.contains("fault") || json["fault"]["kind"] == "seed") continue;
    EXPECT_EQ(json["fault"]["kind"], "framing");
    EXPECT_EQ(json["fault"]["bytes"], 1);
    seen.push_back(json["fault"]["at"].get<std::uint64_t>());
    if (first_line.empty()) first_line = capture_line(chunk);
  }
  EXPECT_EQ(seen, std::vector<std::uint64_t>(struck.begin(), struck.end()));
  EXPECT_NE(first_line.find(" A>B fault: framing error in byte " + std::to_string(*struck.begin())), std::string::npos)
      << first_line;
  EXPECT_EQ(to_json(read->slice.chunks.at(0))["fault"].dump(), R"({"kind":"seed","seed":7})");
}

// Paced as the line's rate would carry them, the marks go in all the same.
TEST_F(ReceiveErrorsTest, PacedTheMarksGoInAllTheSame) {
  termios fast{};
  ASSERT_EQ(::tcgetattr(a.get(), &fast), 0);
  ::cfsetspeed(&fast, B115200);
  ASSERT_EQ(::tcsetattr(a.get(), TCSANOW, &fast), 0);
  ASSERT_TRUE(manager.set_pacing(pair.id, true));
  iflag_b(INPCK | PARMRK);
  const std::string sent = stream_of(600);
  const FaultPlan plan = framing(0.02);
  const auto struck = struck_by(plan, sent);
  ASSERT_GT(struck.size(), 4u);
  std::string expected;
  for (std::size_t i = 0; i < sent.size(); ++i)
    expected += struck.count(i) ? std::string{'\377', '\0', sent[i]} : doubled(sent[i]);
  set(plan);
  write_all(a.get(), sent);
  EXPECT_EQ(read_for(b.get(), expected.size()), expected);
  EXPECT_EQ(read_available(b.get(), std::chrono::milliseconds(20)), "");
}

// Faults switched off while the pieces of a marked chunk still wait to go
// (B reads nothing for a while, so the line discipline takes nothing):
// the rest of the chunk goes all the same.
TEST_F(ReceiveErrorsTest, FaultsOffWhileAMarkedChunkGoesLoseNothing) {
  iflag_b(INPCK | PARMRK);
  const std::string filler(6000, 'f');  // more than B's input holds
  write_all(a.get(), filler);
  ASSERT_TRUE(eventually([&] {
    for (auto& record : manager.pty_records())
      if (record.id == pair.id) return record.bytes_a_to_b == filler.size();
    return false;
  }));
  // A seed that strikes the a and not the \377 after it.
  const std::string sent = "a\377";
  FaultPlan plan = framing(0.5);
  for (plan.seed = 0; struck_by(plan, sent) != std::set<std::uint64_t>{0}; ++plan.seed) {}
  set(plan);
  write_all(a.get(), sent);
  ASSERT_TRUE(eventually([&] { return counts()["framing"] == 1; }));
  ASSERT_TRUE(manager.set_faults(pair.id, TrafficDirection::a_to_b, std::nullopt));
  std::string got = read_for(b.get(), filler.size() + 5);
  got += read_available(b.get(), std::chrono::milliseconds(50));
  ASSERT_GT(got.size(), filler.size());
  std::string tail = got.substr(filler.size());
  EXPECT_NE(tail.find('a'), std::string::npos);
  EXPECT_EQ(tail.back(), '\377') << "the \377 after the mark was lost";
  termios settings{};
  ASSERT_EQ(::tcgetattr(b.get(), &settings), 0);
  EXPECT_TRUE(settings.c_iflag & PARMRK);
}

// A UART without parity has no parity error to report: until B's program
// sets parity, the bytes cross as they were.
TEST_F(ReceiveErrorsTest, ParityErrorsOnlyWhereTheFrameHasParity) {
  iflag_b(INPCK);
  FaultPlan plan;
  plan.seed = 7;
  plan.parity = 1;
  set(plan);
  write_all(a.get(), "abc");
  EXPECT_EQ(read_for(b.get(), 3), "abc");
  frame_b(CS8);
  write_all(a.get(), "def");
  EXPECT_EQ(read_for(b.get(), 3), "def");
  EXPECT_EQ(counts()["parity"], 0);
  frame_b(CS8 | PARENB);
  write_all(a.get(), "ghi");
  EXPECT_EQ(read_for(b.get(), 3), std::string(3, '\0'));
  EXPECT_EQ(counts()["parity"], 3);
  EXPECT_EQ(read_available(b.get(), std::chrono::milliseconds(20)), "");
}

}  // namespace
}  // namespace movri

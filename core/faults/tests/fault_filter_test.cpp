// The fault filter on its own, against a real pseudo-terminal as the
// receiver: what its counts say of a chunk that a hang-up took.

#include "core/faults/fault_filter.h"
#include "core/lines/pair_lines.h"
#include "core/pty/pty_endpoint.h"

#include <gtest/gtest.h>

#include <string>

namespace movri {
namespace {

// A chunk that meets a hang-up is lost on the line whole: none of its bytes
// was received with a parity or framing error, however many the draws struck.
TEST(FaultFilterTest, AChunkHungUpCountsNoReceiveErrors) {
  auto pty = open_pty_endpoint();
  ASSERT_TRUE(pty) << pty.error().text();
  auto lines = std::make_shared<PairLines>();
  FaultPlan plan;
  plan.seed = 7;
  plan.hangup = 1;
  plan.hangup_ms = 10;
  plan.framing = 1;
  FaultFilter filter(plan, std::make_shared<TrafficMonitor>(), TrafficDirection::a_to_b,
                     MarkingReceiver(pty->slave.get(), lines, LineSide::b));
  int hangups = 0;
  filter.set_hang_up([&](std::chrono::milliseconds) { ++hangups; });
  std::string chunk = "hello";
  chunk.resize(chunk.size() + filter.room());
  EXPECT_EQ(filter.pass(std::span<char>(chunk), 5), 0u);
  EXPECT_EQ(hangups, 1);
  FaultCounts counts = filter.counts();
  EXPECT_EQ(counts.hangups, 1u);
  EXPECT_EQ(counts.hangup_lost, 5u);
  EXPECT_EQ(counts.framing, 0u);
  EXPECT_EQ(counts.parity, 0u);
}

}  // namespace
}  // namespace movri

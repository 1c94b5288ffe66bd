#include "core/remote/connection_report.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

// Listeners are told of a change of the server's modem state only when it is one.
TEST(ConnectionReport, SaysWhetherTheModemStateChanged) {
  ConnectionReport report;
  struct Step {
    std::optional<std::uint8_t> modem;
    bool changed;
  };
  const Step steps[] = {{std::nullopt, false}, {0x30, true}, {0x30, false}, {0x10, true}, {std::nullopt, true}};
  for (const auto& step : steps) {
    EXPECT_EQ(report.set_modem(step.modem), step.changed);
    EXPECT_EQ(report.published().modem, step.modem);
  }
}

TEST(ConnectionReport, ACopyHoldsTheLinkThePortAndTheDiscardedBytes) {
  ConnectionReport report;
  auto at = std::chrono::steady_clock::time_point(std::chrono::seconds(7));
  report.set_link(false, "服务器关闭了连接", at);
  report.discarded(10);
  report.discarded(5);
  report.set_port(ComPortSettings{9600, 8, 1, 1, 1}, std::nullopt, 2);
  auto copy = report.published();
  EXPECT_FALSE(copy.connected);
  EXPECT_EQ(copy.detail, "服务器关闭了连接");
  EXPECT_EQ(copy.retry_at, at);
  EXPECT_EQ(copy.discarded_bytes, 15u);
  EXPECT_EQ(copy.asked->baud, std::optional<std::uint32_t>(9600));
  EXPECT_FALSE(copy.confirmed);
  EXPECT_EQ(copy.break_answers, 2u);
  report.trying();
  EXPECT_FALSE(report.published().retry_at);
  EXPECT_EQ(report.published().detail, "服务器关闭了连接");  // why it went stays shown while it tries again
}

}  // namespace
}  // namespace movri

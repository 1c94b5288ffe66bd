// Which faults each kind of pair takes, through the pair manager on real
// pairs: a PTY pair, a device pair with a pseudo-terminal as its device, a
// remote pair against a server on loopback. A fault a kind cannot make is
// refused with the user's reason, never taken and left to do nothing.

#include "core/manager.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <filesystem>
#include <initializer_list>
#include <vector>

namespace movri {
namespace {

using namespace movri::testing;

constexpr const char* device_hangup =
    "the device's line is hung up by unplugging the device; a device pair's hang-up is for its link (b_to_a)";
constexpr const char* device_uart =
    "the device receives through its own UART, where no error can be made; "
    "a device pair's parity and framing errors are for its link (b_to_a)";
constexpr const char* remote_hangup =
    "the server's line is hung up by the server or the network; a remote pair's hang-up is for its link (b_to_a)";
constexpr const char* remote_uart =
    "the server's port receives through its own UART, where no error can be made; "
    "a remote pair's parity and framing errors are for its link (b_to_a)";

struct FaultKindsTest : ::testing::Test {
  TempHome home;
  PairManager manager;
  DevicePty device;
  SilentServer server;

  PairRecord make(ProviderKind kind) {
    CreatePairRequest request{kind, std::string("each"), {}, {}};
    if (kind == ProviderKind::device) request.port_b = device.path;
    if (kind == ProviderKind::rfc2217) request.port_b = "tcp://127.0.0.1:" + std::to_string(server.port);
    auto record = manager.create_pair(request);
    if (!record) throw std::runtime_error(record.error().text());
    return *record;
  }
};

FaultPlan plan_with(const std::string& fault) {
  auto plan = fault_plan_from_json(Json{{"seed", 7}, {fault, 0.5}});
  if (!plan) throw std::runtime_error(plan.error());
  return *plan;
}

TEST_F(FaultKindsTest, EachKindTakesItsFaultsAndRefusesTheRest) {
  struct Case {
    ProviderKind kind;
    const char* fault;
    TrafficDirection dir;
    const char* refused;  // the reason; null: taken
  };
  using enum TrafficDirection;
  std::vector<Case> cases;
  // What every kind's directions make, as they run through the copy loop.
  for (ProviderKind kind : {ProviderKind::pty, ProviderKind::device, ProviderKind::rfc2217})
    for (const char* fault : {"drop", "flip", "noise", "stall"})
      for (TrafficDirection dir : {a_to_b, b_to_a}) cases.push_back({kind, fault, dir, nullptr});
  for (const Case& each : std::initializer_list<Case>{
      {ProviderKind::pty, "hangup", a_to_b, nullptr},         {ProviderKind::pty, "hangup", b_to_a, nullptr},
      {ProviderKind::pty, "parity", a_to_b, nullptr},         {ProviderKind::pty, "parity", b_to_a, nullptr},
      {ProviderKind::pty, "framing", a_to_b, nullptr},        {ProviderKind::pty, "framing", b_to_a, nullptr},
      {ProviderKind::device, "hangup", a_to_b, device_hangup}, {ProviderKind::device, "hangup", b_to_a, nullptr},
      {ProviderKind::device, "parity", a_to_b, device_uart},  {ProviderKind::device, "parity", b_to_a, nullptr},
      {ProviderKind::device, "framing", a_to_b, device_uart}, {ProviderKind::device, "framing", b_to_a, nullptr},
      {ProviderKind::rfc2217, "hangup", a_to_b, remote_hangup}, {ProviderKind::rfc2217, "hangup", b_to_a, nullptr},
      {ProviderKind::rfc2217, "parity", a_to_b, remote_uart}, {ProviderKind::rfc2217, "parity", b_to_a, nullptr},
      {ProviderKind::rfc2217, "framing", a_to_b, remote_uart}, {ProviderKind::rfc2217, "framing", b_to_a, nullptr},
  })
    cases.push_back(each);
  for (ProviderKind kind : {ProviderKind::pty, ProviderKind::device, ProviderKind::rfc2217}) {
    PairRecord pair = make(kind);
    for (const Case& each : cases) {
      if (each.kind != kind) continue;
      SCOPED_TRACE(pair.id + " " + each.fault + " " + std::string(traffic_direction_text(each.dir)));
      FaultPlan plan = plan_with(each.fault);
      auto refusal = manager.fault_refusal(pair.id, each.dir, plan);
      auto set = manager.set_faults(pair.id, each.dir, plan);
      Json now = manager.faults().at(0)[traffic_direction_text(each.dir)];
      if (each.refused) {
        ASSERT_TRUE(refusal);
        EXPECT_EQ(*refusal, (FaultRefusal{each.fault, each.refused}));
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error().value, std::string(each.fault) + ": " + each.refused);
        EXPECT_EQ(now, nullptr);  // nothing was set
      } else {
        EXPECT_FALSE(refusal);
        ASSERT_TRUE(set) << set.error().text();
        EXPECT_EQ(now[each.fault], 0.5);
      }
      ASSERT_TRUE(manager.set_faults(pair.id, each.dir, std::nullopt));  // off is always taken
    }
    ASSERT_TRUE(manager.remove_pair(pair.id).ok());
  }
}

// Bytes from a remote pair's server reach the link's program as a real
// port delivers bytes received with a framing error: one NUL each, under
// INPCK without PARMRK.
TEST_F(FaultKindsTest, ARemotePairsLinkReceivesFramingErrors) {
  PairRecord pair = make(ProviderKind::rfc2217);
  UniqueFd peer = server.accept();
  UniqueFd link = open_port(pair.port_a);
  termios held{};
  ASSERT_EQ(::tcgetattr(link.get(), &held), 0);
  held.c_iflag |= INPCK;
  ASSERT_EQ(::tcsetattr(link.get(), TCSANOW, &held), 0);
  FaultPlan plan;
  plan.seed = 7;
  plan.framing = 1;
  ASSERT_TRUE(manager.set_faults(pair.id, TrafficDirection::b_to_a, plan));
  write_all(peer.get(), "abc");
  EXPECT_EQ(read_for(link.get(), 3), std::string(3, '\0'));
  EXPECT_EQ(manager.faults().at(0)["b_to_a"]["counts"]["framing"], 3);
}

}  // namespace
}  // namespace movri

// The hang-up fault toward the link of a device pair (its device a
// pseudo-terminal) and of a remote pair (its server on loopback): the link's
// program sees what a real port's hang-up gives (POLLHUP, end of file, EIO),
// the far end stays (the device open, the connection up) and what it sends
// meanwhile is lost and counted, the program opens the link again once the
// line is back and both ways are exact again; a pair removed while its link
// is down leaves nothing behind.

#include "core/manager.h"
#include "core/faults/tests/hangup_checks.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

// The far end is the device's own master, or the server's end of the connection.
struct LinkHangupTest : ::testing::TestWithParam<ProviderKind> {
  TempHome home;
  PairManager manager;
  DevicePty device;
  SilentServer server;
  PairRecord pair = make();
  UniqueFd peer = GetParam() == ProviderKind::rfc2217 ? server.accept() : UniqueFd{};
  int far = peer ? peer.get() : device.master.get();

  PairRecord make() {
    CreatePairRequest request{GetParam(), std::string("each"), {}, {}};
    request.port_b = GetParam() == ProviderKind::device ? device.path : "tcp://127.0.0.1:" + std::to_string(server.port);
    auto record = manager.create_pair(request);
    if (!record) throw std::runtime_error(record.error().text());
    return *record;
  }
  PairRecord now() {
    for (auto& record : manager.records_of(GetParam()))
      if (record.id == pair.id) return record;
    throw std::runtime_error("no pair");
  }
  void hang_up_link(const char* plan) {
    auto parsed = fault_plan_from_json(Json::parse(plan));
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_TRUE(manager.set_faults(pair.id, TrafficDirection::b_to_a, *parsed));
  }
  Json counts() { return manager.faults().at(0)["b_to_a"]["counts"]; }
};

TEST_P(LinkHangupTest, TheLinkProgramSeesAHangupAndTalksAgainOnceTheLineIsBack) {
  UniqueFd link = open_port(pair.port_a);
  termios settings{};
  ASSERT_EQ(::tcgetattr(link.get(), &settings), 0);
  ::cfsetispeed(&settings, B38400);
  ::cfsetospeed(&settings, B38400);
  ASSERT_EQ(::tcsetattr(link.get(), TCSANOW, &settings), 0);
  const std::string before = target_of(pair.port_a);

  hang_up_link(R"({"seed":1,"hangup":1,"hangup_ms":100})");
  write_all(far, "x");
  ASSERT_TRUE(eventually([&] { return hung_up(link.get()); }));
  char byte = 0;
  EXPECT_EQ(::read(link.get(), &byte, 1), 0);  // end of file
  EXPECT_EQ(::write(link.get(), "y", 1), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(counts()["hangups"], 1);
  EXPECT_EQ(counts()["hangup_lost"], 1);  // the device's chunk went with the line
  EXPECT_TRUE(now().active);              // the far end never went
  ASSERT_TRUE(manager.set_faults(pair.id, TrafficDirection::b_to_a, std::nullopt));

  ASSERT_TRUE(eventually([&] { return target_of(pair.port_a) != before && fs::exists(pair.port_a); }));
  link = open_port(pair.port_a);
  ASSERT_EQ(::tcgetattr(link.get(), &settings), 0);
  EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B38400));  // as the program left it
  write_all(link.get(), "hello");
  EXPECT_EQ(read_for(far, 5), "hello");
  const std::string answer = stream_of(3000);
  write_all(far, answer);
  EXPECT_TRUE(read_for(link.get(), answer.size()) == answer);
  EXPECT_EQ(read_available(link.get(), 20ms), "");
  EXPECT_EQ(read_available(far, 20ms), "");
  if (GetParam() == ProviderKind::rfc2217) EXPECT_TRUE(manager.remote_state().at(0).connected);
  EXPECT_TRUE(eventually([&] { return now().bytes_b_to_a == answer.size() && now().bytes_a_to_b == 5; }));
}

// Removed while the link's line is down: the link, its lock and every
// descriptor of the pair are gone, at once rather than when the line would be back.
TEST_P(LinkHangupTest, RemovedWhileTheLineIsDownLeavesNothing) {
  auto baseline = open_fds();
  {
    UniqueFd link = open_port(pair.port_a);
    hang_up_link(R"({"seed":1,"hangup":1,"hangup_ms":60000})");
    write_all(far, "x");
    ASSERT_TRUE(eventually([&] { return hung_up(link.get()); }));
  }
  int refused = 0;
  EXPECT_TRUE(eventually([&] {
    UniqueFd opened(::open(pair.port_a.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    refused = errno;
    return !opened;
  }));
  EXPECT_EQ(refused, ENOENT);  // the link leads to no terminal while the line is down
  ASSERT_TRUE(manager.remove_pair(pair.id));
  EXPECT_FALSE(fs::exists(fs::symlink_status(pair.port_a)));
  EXPECT_TRUE(fs::is_empty(lock_folder(home.link_dir())));
  EXPECT_TRUE(eventually([&] { return fds_opened_since(baseline).empty(); }))
      << fds_opened_since(baseline).size() << " descriptors left";
}

INSTANTIATE_TEST_SUITE_P(Kinds, LinkHangupTest, ::testing::Values(ProviderKind::device, ProviderKind::rfc2217),
                         [](const auto& kind) { return kind.param == ProviderKind::device ? "device" : "remote"; });

}  // namespace
}  // namespace movri

// The device provider's table: names and links shared with the other
// providers, refusals that leave nothing behind, removal.

#include "core/devices/device_provider.h"
#include "core/pty/link_claim.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

const NameInUse nowhere_else = [](std::string_view) { return false; };

struct DeviceProviderTest : ::testing::Test {
  TempHome home;
  BridgePool bridges{1};
  DeviceProvider devices{bridges, DeviceTimes{.look = std::chrono::milliseconds(5)}};
};

TEST_F(DeviceProviderTest, APairGetsOneLinkNamedAfterItAndLosesItWhenRemoved) {
  DevicePty device;
  auto made = devices.create_pair(std::nullopt, device.path, [](std::string_view name) { return name == "vsp0"; });
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(made->id, "device-vsp1");
  EXPECT_EQ(made->port_a, (home.link_dir() / "vsp1").string());
  EXPECT_EQ(made->port_b, device.path);
  UniqueFd program = open_port(home.link_dir() / "vsp1");
  write_all(program.get(), "hello");
  EXPECT_EQ(read_for(device.master.get(), 5), "hello");
  EXPECT_EQ(devices.link_names(), std::set<std::string>{"vsp1"});
  ASSERT_EQ(devices.device_statuses().size(), 1u);
  EXPECT_EQ(devices.device_statuses()[0].state, DeviceState::present);

  DevicePty other;
  auto same_name = devices.create_pair("vsp1", other.path, nowhere_else);
  ASSERT_FALSE(same_name);
  EXPECT_EQ(same_name.error().text(), "解析失败: 端口对名称已存在: vsp1");

  EXPECT_TRUE(devices.remove_pair("vsp1"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.link_dir() / "vsp1")));
  EXPECT_TRUE(devices.records().empty());
}

TEST_F(DeviceProviderTest, ARefusedDeviceLeavesNoLinkNorClaim) {
  struct Case {
    std::string device;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"ttyUSB0", "解析失败: a device pair needs the absolute path of its device, such as /dev/ttyUSB0 or a name in "
                  "/dev/serial/by-id: ttyUSB0"},
      {"/dev/ttyUSB-none", "IO 错误: serial device /dev/ttyUSB-none is not there (No such file or directory (os "
                           "error 2)): is it plugged in? /dev/serial/by-id lists the serial devices present"},
  };
  for (const auto& c : cases) {
    auto made = devices.create_pair("board", c.device, nowhere_else);
    ASSERT_FALSE(made) << c.device;
    EXPECT_EQ(made.error().text(), c.expected);
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.link_dir() / "board")));
    EXPECT_FALSE(fs::exists(lock_folder(home.link_dir()) / "board.lock"));
  }
  DevicePty device;
  EXPECT_TRUE(devices.create_pair("board", device.path, nowhere_else)) << "the name is free again";
}

}  // namespace
}  // namespace movri

// The device provider in the pairs' table: names and links shared with the
// other kinds, refusals that leave nothing behind, removal.

#include "core/devices/device_provider.h"
#include "core/pairs/pair_table.h"
#include "core/pty/link_claim.h"
#include "core/pty/link_folder.h"
#include "core/remote/remote_provider.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

// A nullopt name is passed on as it is and leaves the choice to the table. The device path goes
// into address, the field that holds the URL of a remote pair.
PairDefinition device_definition(std::optional<std::string> name, std::string device) {
  PairDefinition definition;
  definition.provider = ProviderKind::device;
  definition.name = std::move(name);
  definition.address = std::move(device);
  return definition;
}

struct DeviceProviderTest : ::testing::Test {
  TempHome home;
  // Members are destroyed in reverse order: the table goes first with its providers, then the pool
  // those were built on, and the temporary home last.
  BridgePool bridges{1};
  PairTable table;

  DeviceProviderTest() {
    // The remote provider is there so that a pair of another kind can take a name in the same
    // table.
    table.providers().add(std::make_unique<RemoteProvider>(bridges, std::make_shared<ChangeListener>()));
    table.providers().add(
        std::make_unique<DeviceProvider>(bridges, DeviceTimes{.look = std::chrono::milliseconds(5)}));
  }

  Result<PairRecord, VspError> create(const PairDefinition& definition) { return table.create(definition, link_folder()); }

  // A pair without a device status, such as a remote one, is skipped, so the count can be smaller
  // than the number of pairs in the table.
  std::vector<DeviceStatus> statuses() const {
    std::vector<DeviceStatus> all;
    table.each([&](const Pair& pair) {
      if (auto status = pair.device_status()) all.push_back(*status);
    });
    return all;
  }
};

TEST_F(DeviceProviderTest, APairGetsOneLinkNamedAfterItAndLosesItWhenRemoved) {
  // A remote pair that is not connected yet holds the link vsp0.
  PairDefinition remote;
  remote.provider = ProviderKind::rfc2217;
  remote.address = "rfc2217://127.0.0.1:9";
  // Lets create() succeed with no connection made, which is enough for the pair to occupy vsp0.
  remote.wait_for_connection = false;
  ASSERT_TRUE(create(remote));

  DevicePty device;
  auto made = create(device_definition(std::nullopt, device.path));
  ASSERT_TRUE(made) << made.error().text();
  // The id is the kind joined to the chosen name. The name is vsp1 and not vsp0 because the remote
  // pair took that one: kinds share one set of names.
  EXPECT_EQ(made->id, "device-vsp1");
  EXPECT_EQ(made->provider, ProviderKind::device);
  EXPECT_EQ(made->port_a, (home.link_dir() / "vsp1").string());
  EXPECT_EQ(made->port_b, device.path);
  UniqueFd program = open_port(home.link_dir() / "vsp1");
  write_all(program.get(), "hello");
  EXPECT_EQ(read_for(device.master.get(), 5), "hello");
  ASSERT_EQ(statuses().size(), 1u);
  EXPECT_EQ(statuses()[0].state, DeviceState::present);
  EXPECT_EQ(statuses()[0].id, "device-vsp1");
  // Expectations in a callback that never ran would go unnoticed, hence the check of found below.
  bool found = table.with_pair("device-vsp1", [&](const Pair& pair) {
    EXPECT_EQ(pair.definition().provider, ProviderKind::device);
    EXPECT_EQ(pair.definition().name, "vsp1");
    EXPECT_EQ(pair.definition().address, device.path);
  });
  EXPECT_TRUE(found);

  // A second terminal, so that the name is the only thing the two pairs have in common and the
  // refusal can only come from it.
  DevicePty other;
  auto same_name = create(device_definition("vsp1", other.path));
  ASSERT_FALSE(same_name);
  EXPECT_EQ(same_name.error().text(), "解析失败: 端口对名称已存在: vsp1");

  EXPECT_TRUE(table.remove("device-vsp1"));
  // symlink_status looks at the link itself. Plain exists() would follow it, and a link left
  // dangling would pass for a removed one.
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.link_dir() / "vsp1")));
  EXPECT_TRUE(statuses().empty());
}

TEST_F(DeviceProviderTest, ARefusedDeviceLeavesNoLinkNorClaim) {
  struct Case {
    std::string device;
    std::string expected;
  };
  // The first two are refused for the form of the path, the last one because no such device is
  // there.
  const std::vector<Case> cases = {
      {"ttyUSB0", "解析失败: a device pair needs the absolute path of its device, such as /dev/ttyUSB0 or a name in "
                  "/dev/serial/by-id: ttyUSB0"},
      {"", "解析失败: a device pair needs the absolute path of its device, such as /dev/ttyUSB0 or a name in "
           "/dev/serial/by-id: "},
      {"/dev/ttyUSB-none", "IO 错误: serial device /dev/ttyUSB-none is not there (No such file or directory (os "
                           "error 2)): is it plugged in? /dev/serial/by-id lists the serial devices present"},
  };
  for (const auto& c : cases) {
    // The same name serves every case: a claim left by one would turn the next error into that of
    // a name already taken.
    auto made = create(device_definition("board", c.device));
    ASSERT_FALSE(made) << c.device;
    EXPECT_EQ(made.error().text(), c.expected);
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.link_dir() / "board")));
    EXPECT_FALSE(fs::exists(lock_folder(home.link_dir()) / "board.lock"));
  }
  DevicePty device;
  EXPECT_TRUE(create(device_definition("board", device.path))) << "the name is free again";
}

}  // namespace
}  // namespace movri

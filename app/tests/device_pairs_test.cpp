// Device pairs through the host on stdin, as the window uses them: a
// pseudo-terminal stands for the device, behind a symlink that is replaced
// as udev replaces a /dev/serial/by-id name when the device comes back.

#include "app/tests/headless_host.h"
#include "base/json.h"
#include "core/pty/link_claim.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

// Builds the new symlink under a temporary name and renames it over the old one, so link exists at
// every moment and changes target in one step. A leftover ".new" is removed first because
// create_symlink() fails on an existing name.
void point(const fs::path& link, const std::string& target) {
  fs::path fresh = link.string() + ".new";
  fs::remove(fresh);
  fs::create_symlink(target, fresh);
  fs::rename(fresh, link);
}

struct DevicePairsTest : HeadlessHostTest {
  Json states() { return ask({{"id", "states"}, {"cmd", "vsp_device_states"}})["ok"]; }
};

// Follows one pair through its whole life: created, used, device lost, device back under the same
// name, removed. The steps build on each other, so their order matters.
TEST_F(DevicePairsTest, MadeListedGoneAndBackThenRemovedWithNothingLeft) {
  fs::path by_id = home.path() / "usb-board";
  // Held by pointer so that the test can destroy this device halfway through, while the pair lives
  // on.
  auto first = std::make_unique<DevicePty>();
  point(by_id, first->path);
  Json made = ask({{"id", 1},
                   {"cmd", "vsp_create_pair"},
                   {"args", {{"command", {{"provider", "device"}, {"name", "board"}, {"address", by_id.string()}}}}}});
  const fs::path link = home.link_dir() / "board";
  EXPECT_EQ(made["ok"]["id"], "device-board") << made;
  EXPECT_EQ(made["ok"]["provider"], "device");
  EXPECT_EQ(made["ok"]["port_a"], link.string());
  // port_b is the symlink as given, not the pseudo-terminal it resolves to; the stable name is
  // what lets the pair find a replacement device later.
  EXPECT_EQ(made["ok"]["port_b"], by_id.string());
  Json listed = ask({{"id", 2}, {"cmd", "vsp_list_pairs"}})["ok"];
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["id"], "device-board");
  // Comparing the dumped text pins the order of the members as well as their values.
  EXPECT_EQ(states().dump(), R"([{"id":"device-board","device":")" + by_id.string() +
                                 R"(","state":"present","error":null,"settings_refused":null,"reopened":0,)"
                                 R"("lines_refused":"the device has no modem lines: its CTS, DSR, DCD and RI read as off at the link"}])");

  // Opened once and kept through the loss and the return, so the later write of "two" goes through
  // this same descriptor.
  UniqueFd program = open_port(link);
  write_all(program.get(), "one");
  EXPECT_EQ(read_for(first->master.get(), 3), "one");

  first.reset();
  Json now;
  // The lambda stores each answer in now, so the checks below and a failure message see the last
  // state polled.
  EXPECT_TRUE(eventually([&] { return (now = states())[0]["state"] == "gone"; })) << now;
  EXPECT_TRUE(now[0]["error"].get<std::string>().starts_with("serial device " + by_id.string() + " is gone: ")) << now;
  // Losing the device makes the pair inactive but does not remove it from the list.
  EXPECT_EQ(ask({{"id", 3}, {"cmd", "vsp_list_pairs"}})["ok"][0]["active"], false);

  DevicePty second;
  point(by_id, second.path);
  EXPECT_TRUE(eventually([&] { return (now = states())[0]["state"] == "reopened"; })) << now;
  // The count went from 0 to 1: a single reopening, with the earlier error cleared.
  EXPECT_EQ(now[0]["reopened"], 1);
  EXPECT_TRUE(now[0]["error"].is_null()) << now;
  write_all(program.get(), "two");
  EXPECT_EQ(read_for(second.master.get(), 3), "two") << "the link was never closed";

  EXPECT_EQ(ask({{"id", 4}, {"cmd", "vsp_remove_pair"}, {"args", {{"id", "device-board"}}}}).dump(),
            R"({"id":4,"ok":null})");
  EXPECT_EQ(states().dump(), "[]");
  EXPECT_EQ(ask({{"id", 5}, {"cmd", "vsp_list_pairs"}})["ok"].dump(), "[]");
  // symlink_status() looks at the link itself. Plain exists() would follow it and also say false
  // for a link left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_FALSE(fs::exists(lock_folder(home.link_dir()) / "board.lock"));
  // The device's exclusive use went with the pair: another program opens it.
  UniqueFd again(::open(second.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
  EXPECT_TRUE(again) << "the device is still held";
}

}  // namespace
}  // namespace movri

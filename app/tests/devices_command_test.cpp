// vsp_devices through the headless host: the serial ports of a tree that
// stands for /sys and /dev, and of this machine.

#include "app/tests/headless_host.h"
#include "core/tests/serial_tree.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

using namespace movri::testing;

// Gives a null Json when the host does not answer, so a test fails on its missing "ok" and never
// reads an empty optional.
Json devices_answer(HeadlessHost& host) {
  host.send(R"({"id":1,"cmd":"vsp_devices"})");
  auto answer = host.answer();
  return answer ? *answer : Json();
}

TEST(DevicesCommand, AnswersEachRealPortWithItsMembersInOrder) {
  TempHome home;
  SerialTree tree;
  tree.fill();
  HeadlessHost host(home.path(), {"MOVRI_VSP_TEST_DEVICE_ROOT=" + tree.root().string()});
  Json answer = devices_answer(host);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  Json names = Json::array();
  for (const Json& device : answer["ok"]) names.push_back(device["name"]);
  // Ports sort by the number in their name: ttyS2 comes before ttyS10, which a plain text
  // comparison would put first.
  EXPECT_EQ(names, Json::array({"ttyACM0", "ttyS2", "ttyS10", "ttyUSB0"}));
  // Index 3 is ttyUSB0, by the order checked just above.
  Json usb = answer["ok"][3];
  std::vector<std::string> members;
  for (const auto& [key, value] : usb.items()) members.push_back(key);
  // The members are compared as a sequence, and it is not alphabetical ("path" precedes "by_id"),
  // so a Json type that sorted its keys would fail here.
  EXPECT_EQ(members, (std::vector<std::string>{"name", "path", "by_id", "driver", "vendor_id", "product_id",
                                               "manufacturer", "product", "serial_number", "interface"}));
  EXPECT_EQ(usb["path"], (tree.dev() / "ttyUSB0").string());
  std::string by_id = (tree.dev() / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string();
  EXPECT_EQ(usb["by_id"], Json::array({by_id}));
  EXPECT_EQ(usb["vendor_id"], "0403");
  EXPECT_EQ(usb["serial_number"], "A50285BI");
}

TEST(DevicesCommand, AnswersAnEmptyListWithoutPortsAndThisMachinesOwnWithoutTheTree) {
  TempHome home;
  // fill() is not called on this tree, so there is no port in it to find.
  SerialTree empty;
  HeadlessHost host(home.path(), {"MOVRI_VSP_TEST_DEVICE_ROOT=" + empty.root().string()});
  EXPECT_EQ(devices_answer(host).dump(), R"({"id":1,"ok":[]})");
  HeadlessHost own(home.path(), {"MOVRI_VSP_TEST_DEVICE_ROOT="});
  Json answer = devices_answer(own);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  // rfind() with position 0 tests for a prefix: it gives 0 only when the path starts with "/dev/".
  // A machine without serial ports passes too, as the loop then has nothing to check.
  for (const Json& device : answer["ok"]) EXPECT_EQ(device["path"].get<std::string>().rfind("/dev/", 0), 0u);
}

}  // namespace
}  // namespace movri

// The machine's serial ports from sysfs and /dev/serial/by-id: a tree of real
// folders and links in each shape the kernel gives, and this machine's own.

#include "core/devices/device_listing.h"
#include "core/tests/serial_tree.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

using testing::SerialTree;

// Points the listing at the tree's folders, so the result depends on what the test put there and
// not on the machine.
DeviceRoots roots_of(const SerialTree& tree) { return {tree.sys(), tree.dev()}; }

TEST(DeviceListing, ListsRealPortsWithWhatTheSystemKnowsAndLeavesOutPlaceholdersAndVirtualTerminals) {
  SerialTree tree;
  tree.fill();
  auto devices = list_serial_devices(roots_of(tree));
  ASSERT_TRUE(devices) << devices.error().text();
  std::string dev = tree.dev().string();
  // DEV stands for the tree's device folder, known only at run time. The order matters: ttyS2
  // comes before ttyS10, which plain text order would swap. Ports that are not on USB have null
  // for the USB fields.
  Json expected = Json::parse(R"([
    {"name":"ttyACM0","path":"DEV/ttyACM0","by_id":[],"driver":"cdc_acm","vendor_id":"2341","product_id":"0043",
     "manufacturer":null,"product":"Uno","serial_number":null,"interface":2},
    {"name":"ttyS2","path":"DEV/ttyS2","by_id":[],"driver":"serial","vendor_id":null,"product_id":null,
     "manufacturer":null,"product":null,"serial_number":null,"interface":null},
    {"name":"ttyS10","path":"DEV/ttyS10","by_id":[],"driver":"serial8250","vendor_id":null,"product_id":null,
     "manufacturer":null,"product":null,"serial_number":null,"interface":null},
    {"name":"ttyUSB0","path":"DEV/ttyUSB0","by_id":["DEV/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"],
     "driver":"ftdi_sio","vendor_id":"0403","product_id":"6001","manufacturer":"FTDI","product":"FT232R USB UART",
     "serial_number":"A50285BI","interface":0}
  ])");
  // substr(3) drops the letters DEV, so "DEV/ttyS2" becomes the real folder followed by "/ttyS2".
  for (Json& device : expected) {
    device["path"] = dev + device["path"].get<std::string>().substr(3);
    for (Json& link : device["by_id"]) link = dev + link.get<std::string>().substr(3);
  }
  // Compared as indented text, so a mismatch is shown line by line.
  EXPECT_EQ(to_json(*devices).dump(1), expected.dump(1));
}

// Finding no ports is a success with an empty list, not an error.
TEST(DeviceListing, AMachineWithoutSerialPortsHasNone) {
  SerialTree tree;
  auto none = list_serial_devices(roots_of(tree));
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE(none->empty());
  // Only virtual terminals, and a by-id folder whose link leads nowhere.
  tree.tty("virtual/tty", "tty1", false);
  // Relative to by-id, the target is dev/ttyUSB7, which this test never makes. Such a link must
  // neither add a port nor make the listing fail.
  tree.link("dev/serial/by-id/usb-gone-if00", "../../ttyUSB7");
  auto virtual_only = list_serial_devices(roots_of(tree));
  ASSERT_TRUE(virtual_only) << virtual_only.error().text();
  EXPECT_TRUE(virtual_only->empty());
}

// Which ports exist here is unknown, so only what holds for every listed port is checked, and an
// empty list passes.
TEST(DeviceListing, ReadsThisMachinesOwnSysAndDev) {
  auto devices = list_serial_devices();
  ASSERT_TRUE(devices) << devices.error().text();
  for (const SerialDevice& device : *devices) {
    // With a start of 0, rfind can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(device.path.rfind("/dev/", 0), 0u) << device.path;
    // sysfs gives a tty the "device" entry only when a device stands behind it, which virtual
    // terminals lack.
    EXPECT_TRUE(std::filesystem::exists("/sys/class/tty/" + device.name + "/device")) << device.name;
  }
}

}  // namespace
}  // namespace movri

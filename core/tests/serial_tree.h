#pragma once
// A small copy of what /sys and /dev hold about serial ports, made of real
// folders, files and symbolic links in a temporary folder, in the shapes the
// kernel gives them: a USB adapter with its by-id link, a CDC ACM board, a
// port on the board found by ACPI (behind the serial core's port and
// controller devices, as newer kernels put it), a legacy 8250 port that is
// there and one that is only a placeholder, and virtual terminals.

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

namespace movri::testing {

class SerialTree {
 public:
  // An empty tree: sys/ and dev/ with nothing in them.
  SerialTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "movri-serial-tree-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    root_ = pattern;
    std::filesystem::create_directories(sys());
    std::filesystem::create_directories(dev());
  }
  ~SerialTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  SerialTree(const SerialTree&) = delete;
  SerialTree& operator=(const SerialTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path sys() const { return root_ / "sys"; }
  std::filesystem::path dev() const { return root_ / "dev"; }

  // A file under the root, its folders made as needed.
  void file(const std::string& path, std::string_view text) {
    std::filesystem::path at = root_ / path;
    std::filesystem::create_directories(at.parent_path());
    std::ofstream(at, std::ios::binary) << text;
  }
  // A symbolic link under the root to target, as written (relative, as sysfs's are).
  void link(const std::string& path, const std::string& target) {
    std::filesystem::path at = root_ / path;
    std::filesystem::create_directories(at.parent_path());
    std::filesystem::create_directory_symlink(target, at);
  }

  // A tty under the device folder (relative to sys/devices); with a device
  // link to it unless it is virtual. Its /dev node stands as a plain file.
  void tty(const std::string& device, const std::string& name, bool has_device = true) {
    std::string folder = "sys/devices/" + device + "/tty/" + name;
    file(folder + "/dev", "188:0\n");
    file(folder + "/uevent", "MAJOR=188\nMINOR=0\nDEVNAME=" + name + "\n");
    link(folder + "/subsystem", up(folder, "sys") + "class/tty");
    if (has_device) link(folder + "/device", "../../../" + std::filesystem::path(device).filename().string());
    link("sys/class/tty/" + name, up("sys/class/tty/" + name, "sys") + "devices/" + device + "/tty/" + name);
    file("dev/" + name, "");
  }
  // The device folder's driver and subsystem links, as sysfs has them.
  void driven(const std::string& device, const std::string& bus, const std::string& driver) {
    std::string folder = "sys/devices/" + device;
    link(folder + "/subsystem", up(folder, "sys") + "bus/" + bus);
    link(folder + "/driver", up(folder, "sys") + "bus/" + bus + "/drivers/" + driver);
  }

  // Every case at once.
  void fill() {
    // An FTDI adapter: the tty hangs on a usb-serial port, on interface 0 of the USB device.
    std::string usb = "pci0000:00/0000:00:14.0/usb1/1-2";
    file("sys/devices/" + usb + "/idVendor", "0403\n");
    file("sys/devices/" + usb + "/idProduct", "6001\n");
    file("sys/devices/" + usb + "/manufacturer", "FTDI\n");
    file("sys/devices/" + usb + "/product", "FT232R USB UART\n");
    file("sys/devices/" + usb + "/serial", "A50285BI\n");
    file("sys/devices/" + usb + "/1-2:1.0/bInterfaceNumber", "00\n");
    driven(usb + "/1-2:1.0", "usb", "ftdi_sio");
    driven(usb + "/1-2:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
    tty(usb + "/1-2:1.0/ttyUSB0", "ttyUSB0");
    link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0");
    // A board speaking CDC ACM on its interface 2, without a serial number: its tty hangs on the interface.
    std::string board = "pci0000:00/0000:00:14.0/usb1/1-3";
    file("sys/devices/" + board + "/idVendor", "2341\n");
    file("sys/devices/" + board + "/idProduct", "0043\n");
    file("sys/devices/" + board + "/product", "Uno\n");
    file("sys/devices/" + board + "/1-3:1.2/bInterfaceNumber", "02\n");
    driven(board + "/1-3:1.2", "usb", "cdc_acm");
    tty(board + "/1-3:1.2", "ttyACM0");
    // The board's own port, found by ACPI: the serial core's port and controller between it and its driver.
    std::string pnp = "pnp0/00:00";
    driven(pnp, "pnp", "serial");
    driven(pnp + "/00:00:0", "serial-base", "ctrl");
    driven(pnp + "/00:00:0/00:00:0.0", "serial-base", "port");
    tty(pnp + "/00:00:0/00:00:0.0", "ttyS2");
    file("sys/devices/" + pnp + "/00:00:0/00:00:0.0/tty/ttyS2/type", "4\n");
    // The legacy 8250 ports: one where a UART answered (type 4, a 16550A), one where none did.
    driven("platform/serial8250", "platform", "serial8250");
    tty("platform/serial8250", "ttyS10");
    file("sys/devices/platform/serial8250/tty/ttyS10/type", "4\n");
    tty("platform/serial8250", "ttyS1");
    file("sys/devices/platform/serial8250/tty/ttyS1/type", "0\n");
    // Virtual terminals and the console: no device behind them.
    tty("virtual/tty", "tty0", false);
    tty("virtual/tty", "console", false);
  }

 private:
  // The way from a path's folder up to the folder top (both under the root): "../../".
  static std::string up(const std::string& path, const std::string& top) {
    std::filesystem::path relative = std::filesystem::path(path).parent_path().lexically_relative(top);
    std::string way;
    for (const auto& part : relative) {
      if (!part.empty() && part != ".") way += "../";
    }
    return way;
  }

  std::filesystem::path root_;
};

}  // namespace movri::testing

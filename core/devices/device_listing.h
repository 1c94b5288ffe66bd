#pragma once
// The machine's serial ports as the system describes them (/sys/class/tty and
// /dev/serial/by-id), found without opening any of them: opening a port may
// reset the board behind it (an Arduino restarts on DTR) or take it from the
// program that uses it.

#include "base/json.h"
#include "base/result.h"
#include "core/vsp_error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace movri {

struct SerialDevice {
  std::string name;                    // ttyUSB0
  std::string path;                    // /dev/ttyUSB0
  std::vector<std::string> by_id;      // its /dev/serial/by-id links, sorted
  std::optional<std::string> driver;   // ftdi_sio, cdc_acm, serial, serial8250, uart-pl011
  // Only for a port on USB: the USB device's ids (four hex digits, as sysfs
  // writes them) and strings, and the interface number the port is on.
  std::optional<std::string> vendor_id;
  std::optional<std::string> product_id;
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  std::optional<std::string> serial_number;
  std::optional<int> interface;
};

// Where the system's files are: the real ones, or a copy of their shape.
struct DeviceRoots {
  std::filesystem::path sys = "/sys";
  std::filesystem::path dev = "/dev";
};

// The real ports, by name with numbers by their value (ttyS2 before ttyS10).
// A machine without serial ports (or without /sys/class/tty) has none; the
// failure is a tty folder that is there but cannot be read.
Result<std::vector<SerialDevice>, VspError> list_serial_devices(const DeviceRoots& roots = {});

// {"name","path","by_id","driver","vendor_id","product_id","manufacturer","product","serial_number","interface"}
Json to_json(const SerialDevice& device);

}  // namespace movri

#pragma once
// The modem lines of a serial device, through its own ioctls: the link's
// program's DTR, RTS and break set on it, its CTS, DSR, DCD and RI read back.
// A device without modem lines (a pseudo-terminal, some adapters) refuses
// these calls: the refusal is answered in the user's terms, nothing more.

#include <optional>
#include <string>

namespace movri {

// What the link's program drives on its line.
struct DeviceOutputs {
  bool dtr = false;
  bool rts = false;
  bool brk = false;  // the line held in break

  bool operator==(const DeviceOutputs&) const = default;
};

// Sets outputs on the device; answers what it refused, if it did.
std::optional<std::string> set_device_outputs(int device, const DeviceOutputs& outputs);

// The device's TIOCM_* bits (its inputs among them), or nullopt when it has no modem lines.
std::optional<int> read_device_modem_bits(int device);

}  // namespace movri

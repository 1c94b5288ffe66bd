#pragma once
// A link's line settings carried over to a serial device, and read back from
// it. Unlike a pseudo-terminal, a device keeps and enforces its frame, so its
// data bits and parity are always reported.

#include "base/result.h"
#include "core/pty/line_settings.h"
#include "core/vsp_error.h"

#include <optional>
#include <string>

namespace movri {

// What became of settings applied to a device.
struct DeviceSettingsOutcome {
  // Set when the device did not take the whole frame (data bits and parity):
  // what it refused, in the user's terms. The rest was applied all the same.
  std::optional<std::string> refused;
};

// Applies the rates (exact ones too), stop bits and flow control of wanted;
// its data bits and parity where it has them (a device keeps its own frame
// otherwise). Fails only when the device takes none of it.
Result<DeviceSettingsOutcome, VspError> apply_device_settings(int device, const LineSettings& wanted);

// The device's settings as it holds them, data bits and parity included.
Result<LineSettings, VspError> read_device_settings(int device);

}  // namespace movri

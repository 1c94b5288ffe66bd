#pragma once
// One live pair as it is at one moment, all read together under the table's
// lock: whoever needs more than its record takes these, never two lists
// joined by their positions.

#include "core/devices/device_status.h"
#include "core/lines/modem_lines.h"
#include "core/pairs/pair_definition.h"
#include "core/pty/serial_state.h"
#include "core/records.h"
#include "core/remote/remote_state.h"

#include <optional>

namespace movri {

struct PairSnapshot {
  PairRecord record;
  SerialState serial;
  std::optional<RemoteState> remote;  // for a pair with a connection
  ModemLines lines;
  PairDefinition definition;  // what makes it again as it is now
  std::optional<DeviceStatus> device;  // for a pair with a local serial device
};

}  // namespace movri

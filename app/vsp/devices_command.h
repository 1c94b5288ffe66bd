#pragma once
// vsp_devices: the machine's serial ports, as the system describes them.

#include "app/commands/command_table.h"

namespace movri {

void register_devices_command(CommandTable& table);

}  // namespace movri

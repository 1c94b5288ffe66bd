#pragma once
// vsp_device_states: whether each device pair's device is there.

#include "app/commands/command_table.h"

namespace movri {

void register_device_states_command(CommandTable& table);

}  // namespace movri

#pragma once

#include "app/command_table.h"

namespace movri {

// The nine virtual-port commands.
void register_vsp_commands(CommandTable& table);
// The traffic monitor's commands (vsp_monitor_*).
void register_monitor_commands(CommandTable& table);

// vsp_serial_state and vsp_set_pacing.
void register_serial_commands(CommandTable& table);

// Every command the interface may invoke, as both hosts serve them.
CommandTable all_commands();

}  // namespace movri

/*
 * Builds the full command table: one empty table is passed to each subsystem's register function
 * in turn and then returned by value. The table's add functions replace an entry of the same name,
 * so if two registrations share a name, the later call wins.
 */
#include "app/all_commands.h"

#include "app/update/update_commands.h"
#include "app/vsp/device_states_command.h"
#include "app/vsp/devices_command.h"
#include "app/vsp/fault_commands.h"
#include "app/vsp/replay_commands.h"
#include "app/vsp/vsp_commands.h"

namespace movri {

CommandTable all_commands() {
  CommandTable table;
  register_vsp_commands(table);
  register_com0com_commands(table);
  register_monitor_commands(table);
  register_serial_commands(table);
  register_lines_commands(table);
  register_send_command(table);
  register_saved_pair_commands(table);
  register_remote_commands(table);
  register_serve_commands(table);
  register_tap_commands(table);
  register_update_commands(table);
  register_devices_command(table);
  register_device_states_command(table);
  register_fault_commands(table);
  register_replay_commands(table);
  return table;
}

}  // namespace movri

#pragma once
// The virtual-port commands, by concern; all_commands puts them in one table.

#include "app/commands/command_table.h"

namespace movri {

// vsp_status, vsp_list_pairs, vsp_create_pair, vsp_remove_pair, vsp_remote_state.
void register_vsp_commands(CommandTable& table);

// vsp_get_params, vsp_apply_params, vsp_install_driver, vsp_driver_health, vsp_fix_driver.
void register_com0com_commands(CommandTable& table);

// The traffic monitor's commands (vsp_monitor_*).
void register_monitor_commands(CommandTable& table);

// vsp_serial_state and vsp_set_pacing.
void register_serial_commands(CommandTable& table);
// vsp_lines, vsp_set_lines and vsp_send_break.
void register_lines_commands(CommandTable& table);

// vsp_send.
void register_send_command(CommandTable& table);
// vsp_save_pair and vsp_saved_pairs.
void register_saved_pair_commands(CommandTable& table);
// What only remote pairs have: vsp_remote_retry.
void register_remote_commands(CommandTable& table);
// Serving a pair's side to the network: vsp_serve, vsp_unserve, vsp_served.
void register_serve_commands(CommandTable& table);
// Sharing a pair's side through extra links: vsp_share, vsp_unshare, vsp_taps.
void register_tap_commands(CommandTable& table);

}  // namespace movri

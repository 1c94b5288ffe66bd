#pragma once
// vsp_report_replay and vsp_replays: what movri-vsp-ctl replay reports of
// the replays it runs, kept per pair for the window.

#include "app/commands/command_table.h"

namespace movri {

void register_replay_commands(CommandTable& table);

}  // namespace movri

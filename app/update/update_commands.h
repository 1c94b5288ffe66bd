#pragma once
// The six update_ commands: check, platform, download, apply, reveal, open.

#include "app/commands/command_table.h"

namespace movri {

void register_update_commands(CommandTable& table);

}  // namespace movri

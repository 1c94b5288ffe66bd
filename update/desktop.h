#pragma once

#include "app/command_table.h"

namespace movri {

// The six update_ commands.
void register_update_commands(CommandTable& table);

}  // namespace movri

#pragma once
// vsp_set_faults and vsp_faults: a pair's seeded faults per direction.

#include "app/commands/command_table.h"

namespace movri {

void register_fault_commands(CommandTable& table);

}  // namespace movri

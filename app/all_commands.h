#pragma once

#include "app/commands/command_table.h"

namespace movri {

// Every command the interface may invoke, as both hosts serve them.
CommandTable all_commands();

}  // namespace movri

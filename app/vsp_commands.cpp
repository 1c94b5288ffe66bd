#include "app/all_commands.h"

namespace movri {

void register_vsp_commands(CommandTable& table) {}

}  // namespace movri

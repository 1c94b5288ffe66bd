#include "update/desktop.h"

namespace movri {

void register_update_commands(CommandTable& table) {}

}  // namespace movri

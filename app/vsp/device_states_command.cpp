// vsp_device_states: one entry per device pair, in the list's order, read
// from the pairs' snapshot so that each entry is its pair's as it is now.

#include "app/vsp/device_states_command.h"

#include "core/manager.h"

namespace movri {

namespace {

asio::awaitable<CommandResult> vsp_device_states(Json, CommandContext context) {
  Json states = Json::array();
  for (const auto& pair : context.state->manager->snapshot())
    if (pair.device) states.push_back(to_json(*pair.device));
  co_return states;
}

}  // namespace

void register_device_states_command(CommandTable& table) {
  table.add_task("vsp_device_states", vsp_device_states);
}

}  // namespace movri

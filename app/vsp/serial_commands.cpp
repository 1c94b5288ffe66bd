// The serial line commands: each side's line settings, and baud pacing.

#include "app/commands/command_args.h"
#include "app/vsp/saved_pair_snapshot.h"
#include "app/vsp/vsp_commands.h"
#include "core/manager.h"

namespace movri {

namespace {

asio::awaitable<CommandResult> vsp_serial_state(Json, CommandContext context) {
  co_return to_json(context.state->manager->serial_states());
}

asio::awaitable<CommandResult> vsp_set_pacing(Json args, CommandContext context) {
  constexpr std::string_view command = "vsp_set_pacing";
  auto id = string_arg(args, command, "id");
  if (!id) co_return fail(id.error());
  auto on = bool_arg(args, command, "on");
  if (!on) co_return fail(on.error());
  auto state = context.state->manager->set_pacing(*id, *on);
  if (!state) co_return fail(state.error().text());
  keep_saved_pair_current(*context.state->manager, *context.state->saved_pairs, *id);
  co_return to_json(*state);
}

}  // namespace

void register_serial_commands(CommandTable& table) {
  table.add_task("vsp_serial_state", vsp_serial_state);
  table.add_task("vsp_set_pacing", vsp_set_pacing);
}

}  // namespace movri

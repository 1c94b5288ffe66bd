// The serial line commands: each side's line settings, and baud pacing.

#include "app/commands/command_args.h"
#include "app/vsp/saved_pair_snapshot.h"
#include "app/vsp/vsp_commands.h"
#include "core/manager.h"

namespace movri {

namespace {

asio::awaitable<CommandResult> vsp_serial_state(Json, CommandContext context) {
  auto states = context.state->manager->serial_states();
  co_return to_json(states);
}

asio::awaitable<CommandResult> vsp_set_pacing(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_set_pacing");
  auto id = in.string("id");
  auto on = in.boolean("on");
  // The reads only note a bad argument, so this one check covers both; id and on may be used only
  // after it.
  if (in.failed()) co_return in.failure();
  auto state = context.state->manager->set_pacing(id, on);
  // Only a change the manager accepted reaches the saved pairs; a refused one leaves them alone.
  // state is tested here, before the answer moves it away.
  if (state) keep_saved_pair_current(*context.state->manager, *context.state->saved_pairs, id);
  co_return answer(std::move(state));
}

}  // namespace

void register_serial_commands(CommandTable& table) {
  table.add_task("vsp_serial_state", vsp_serial_state);
  table.add_task("vsp_set_pacing", vsp_set_pacing);
}

}  // namespace movri

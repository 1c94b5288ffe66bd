// The commands only remote pairs have.

#include "app/commands/command_args.h"
#include "app/vsp/vsp_commands.h"
#include "core/manager.h"

namespace movri {

namespace {

asio::awaitable<CommandResult> vsp_remote_retry(Json args, CommandContext context) {
  auto id = string_arg(args, "vsp_remote_retry", "id");
  if (!id) co_return fail(id.error());
  auto state = context.state->manager->remote_retry(*id);
  if (!state) co_return fail(state.error().text());
  co_return to_json(*state);
}

}  // namespace

void register_remote_commands(CommandTable& table) { table.add_task("vsp_remote_retry", vsp_remote_retry); }

}  // namespace movri

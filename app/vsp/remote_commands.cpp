// The commands only remote pairs have.

#include "app/commands/command_args.h"
#include "app/vsp/vsp_commands.h"
#include "core/manager.h"

namespace movri {

namespace {

// The manager finds the pair by its id; the state it reports, or its failure, becomes the
// command's answer. The id is not used until failed() has been tested.
asio::awaitable<CommandResult> vsp_remote_retry(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_remote_retry");
  auto id = in.string("id");
  if (in.failed()) co_return in.failure();
  auto state = context.state->manager->remote_retry(id);
  co_return answer(std::move(state));
}

}  // namespace

void register_remote_commands(CommandTable& table) { table.add_task("vsp_remote_retry", vsp_remote_retry); }

}  // namespace movri

// The pair commands: argument decoding, the core operation, and
// the answer as JSON or as the operation's error text.

#include "app/vsp/vsp_commands.h"

#include "app/commands/blocking_job.h"
#include "app/vsp/create_pair_args.h"
#include "app/vsp/replay_reports.h"
#include "core/create_request.h"
#include "core/manager.h"

namespace movri {

namespace {

PairManager& manager(const CommandContext& context) { return *context.state->manager; }

CommandResult vsp_status(const Json&, const CommandContext& context) { return to_json(manager(context).status()); }

asio::awaitable<CommandResult> vsp_list_pairs(Json, CommandContext context) {
  auto pairs = manager(context).list_pairs();
  co_return to_json(pairs);
}

asio::awaitable<CommandResult> vsp_create_pair(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_create_pair");
  auto dto = in.read("command", create_pair_dto_arg);
  if (in.failed()) co_return in.failure();
  auto request = to_create_pair_request(std::move(dto));
  if (!request) co_return fail(request.error());
  Result<PairRecord, VspError> record;
  if (manager(context).creation_may_wait(request->provider)) {
    // A remote pair waits for its first connection (up to 5 s): on a pool of its own,
    // so the runtime's workers go on with other commands and events.
    auto job = [pairs = context.state->manager, request = std::move(*request)] { return pairs->create_pair(request); };
    record = co_await run_blocking_job(context.runtime->connecting_pool(), job);
  } else {
    record = manager(context).create_pair(*request);
  }
  co_return answer(std::move(record));
}

asio::awaitable<CommandResult> vsp_remove_pair(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_remove_pair");
  auto id = in.string("id");
  if (in.failed()) co_return in.failure();
  auto removed = manager(context).remove_pair(id);
  if (removed) context.state->replays->forget(id);
  co_return answer(std::move(removed));
}

asio::awaitable<CommandResult> vsp_remote_state(Json, CommandContext context) {
  auto states = manager(context).remote_state();
  co_return to_json(states);
}

}  // namespace

void register_vsp_commands(CommandTable& table) {
  table.add_inline("vsp_status", vsp_status);
  table.add_task("vsp_list_pairs", vsp_list_pairs);
  table.add_task("vsp_create_pair", vsp_create_pair);
  table.add_task("vsp_remove_pair", vsp_remove_pair);
  table.add_task("vsp_remote_state", vsp_remote_state);
}

}  // namespace movri

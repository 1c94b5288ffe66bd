// The virtual-port commands: argument decoding, the core operation, and
// the answer as JSON or as the operation's error text.

#include "app/all_commands.h"
#include "app/command_args.h"
#include "core/com0com.h"
#include "core/create_request.h"
#include "core/driver_fix.h"
#include "core/manager.h"
#include "update/desktop/blocking_job.h"

namespace movri {

namespace {

// The reference is good only while the context's state lives. The coroutines below take the
// context by value, so their frames keep a copy of it across a suspension.
PairManager& manager(const CommandContext& context) { return *context.state->manager; }

CommandResult vsp_status(const Json&, const CommandContext& context) { return to_json(manager(context).status()); }

asio::awaitable<CommandResult> vsp_list_pairs(Json, CommandContext context) {
  co_return to_json(manager(context).list_pairs());
}

// Each step can end the command with its own error text: the argument is decoded, turned into a
// core request, then carried out. The provider picks only where create_pair runs; both ways fill
// the same record, so the answer is built once at the end.
asio::awaitable<CommandResult> vsp_create_pair(Json args, CommandContext context) {
  auto dto = create_pair_dto_arg(args, "vsp_create_pair", "command");
  if (!dto) co_return fail(dto.error());
  auto request = to_create_pair_request(std::move(*dto));
  if (!request) co_return fail(request.error());
  Result<PairRecord, VspError> record;
  if (request->provider == ProviderKind::rfc2217) {
    // It waits for the first connection (up to 5 s): on the pool for blocking
    // work, so the runtime's workers go on with other commands and events.
    auto job = [pairs = context.state->manager, request = std::move(*request)] { return pairs->create_pair(request); };
    // The job has its own copy of the manager pointer, and the request was moved into it, so it
    // borrows nothing from this frame. request must not be read again from here on.
    record = co_await run_blocking_job(context.runtime->blocking_pool(), job);
  } else {
    record = manager(context).create_pair(*request);
  }
  if (!record) co_return fail(record.error().text());
  co_return to_json(*record);
}

asio::awaitable<CommandResult> vsp_remove_pair(Json args, CommandContext context) {
  auto id = string_arg(args, "vsp_remove_pair", "id");
  if (!id) co_return fail(id.error());
  auto removed = manager(context).remove_pair(*id);
  if (!removed) co_return fail(removed.error().text());
  // Success has no value to report, so the answer is a JSON null; a failure carries an error text
  // instead.
  co_return Json(nullptr);
}

asio::awaitable<CommandResult> vsp_remote_state(Json, CommandContext context) {
  co_return to_json(manager(context).remote_state());
}

// Works from the number parsed out of the id and never asks the manager, hence the unnamed
// context. The answer is an array of exactly two, port A first.
asio::awaitable<CommandResult> vsp_get_params(Json args, CommandContext) {
  auto id = string_arg(args, "vsp_get_params", "id");
  if (!id) co_return fail(id.error());
  auto number = parse_com0com_id(*id);
  if (!number) co_return fail(number.error());
  auto [port_a, port_b] = com0com_params(*number);
  co_return Json::array({to_json(port_a), to_json(port_b)});
}

// The arguments are read and parsed before the manager is called, so a bad id, scope or parameter
// map changes nothing. The first problem found is the one reported: with both id and scope
// missing, the answer speaks of the id.
asio::awaitable<CommandResult> vsp_apply_params(Json args, CommandContext context) {
  constexpr std::string_view command = "vsp_apply_params";
  auto id = string_arg(args, command, "id");
  if (!id) co_return fail(id.error());
  auto scope_text = string_arg(args, command, "scope");
  if (!scope_text) co_return fail(scope_text.error());
  auto params = string_map_arg(args, command, "params");
  if (!params) co_return fail(params.error());

  auto number = parse_com0com_id(*id);
  if (!number) co_return fail(number.error());
  auto scope = parse_param_scope(*scope_text);
  if (!scope) co_return fail(scope.error());
  auto [port_a, port_b] = split_by_scope(*scope, *params);
  auto applied = manager(context).apply_com0com_params(*number, port_a, port_b);
  if (!applied) co_return fail(applied.error().text());
  co_return Json(nullptr);
}

asio::awaitable<CommandResult> vsp_install_driver(Json, CommandContext) {
  auto installed = install_driver();
  if (!installed) co_return fail(installed.error());
  co_return to_json(*installed);
}

asio::awaitable<CommandResult> vsp_driver_health(Json, CommandContext) { co_return to_json(driver_health()); }

// The error here is a typed one that text() puts into words, unlike that of install_driver, which
// is passed on as it is.
asio::awaitable<CommandResult> vsp_fix_driver(Json, CommandContext) {
  auto fixed = fix_driver();
  if (!fixed) co_return fail(fixed.error().text());
  co_return to_json(*fixed);
}

}  // namespace

// vsp_status is a plain function that returns its answer directly, so it goes in with add_inline;
// the others are coroutines and go in with add_task.
void register_vsp_commands(CommandTable& table) {
  table.add_inline("vsp_status", vsp_status);
  table.add_task("vsp_list_pairs", vsp_list_pairs);
  table.add_task("vsp_create_pair", vsp_create_pair);
  table.add_task("vsp_remove_pair", vsp_remove_pair);
  table.add_task("vsp_remote_state", vsp_remote_state);
  table.add_task("vsp_get_params", vsp_get_params);
  table.add_task("vsp_apply_params", vsp_apply_params);
  table.add_task("vsp_install_driver", vsp_install_driver);
  table.add_task("vsp_driver_health", vsp_driver_health);
  table.add_task("vsp_fix_driver", vsp_fix_driver);
}

}  // namespace movri

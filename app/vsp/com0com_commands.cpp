// The com0com driver's commands. Outside Windows every one of them answers
// the provider's fixed "Windows only" error.

#include "app/vsp/vsp_commands.h"

#include "app/commands/command_args.h"
#include "core/com0com/com0com.h"
#include "core/com0com/driver_fix.h"
#include "core/manager.h"

namespace movri {

namespace {

// Of this file's commands only vsp_apply_params goes through the manager; the others call the
// com0com functions directly.
PairManager& manager(const CommandContext& context) { return *context.state->manager; }

// The answer is an array of two whose order carries the meaning: port A's parameters, then port
// B's.
asio::awaitable<CommandResult> vsp_get_params(Json args, CommandContext) {
  CommandArgs in(args, "vsp_get_params");
  auto id = in.string("id");
  if (in.failed()) co_return in.failure();
  auto number = parse_com0com_id(id);
  if (!number) co_return fail(number.error());
  auto [port_a, port_b] = com0com_params(*number);
  co_return Json::array({to_json(port_a), to_json(port_b)});
}

asio::awaitable<CommandResult> vsp_apply_params(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_apply_params");
  auto id = in.string("id");
  auto scope_text = in.string("scope");
  auto params = in.string_map("params");
  // All three arguments are read before this one check, so none of the values may be used above
  // it.
  if (in.failed()) co_return in.failure();

  auto number = parse_com0com_id(id);
  if (!number) co_return fail(number.error());
  auto scope = parse_param_scope(scope_text);
  if (!scope) co_return fail(scope.error());
  // The one params map becomes a set for each port according to the scope, and both sets go to the
  // manager in a single call.
  auto [port_a, port_b] = split_by_scope(*scope, params);
  auto applied = manager(context).apply_com0com_params(*number, port_a, port_b);
  co_return answer(std::move(applied));
}

asio::awaitable<CommandResult> vsp_install_driver(Json, CommandContext) {
  auto installed = install_driver();
  co_return answer(std::move(installed));
}

// No failure is tested for here: whatever driver_health() finds is a successful answer, a driver
// in trouble included.
asio::awaitable<CommandResult> vsp_driver_health(Json, CommandContext) {
  auto health = driver_health();
  co_return to_json(health);
}

asio::awaitable<CommandResult> vsp_fix_driver(Json, CommandContext) {
  auto fixed = fix_driver();
  co_return answer(std::move(fixed));
}

}  // namespace

// The two commands that take arguments repeat their name in CommandArgs, so a rename has to change
// both places.
void register_com0com_commands(CommandTable& table) {
  table.add_task("vsp_get_params", vsp_get_params);
  table.add_task("vsp_apply_params", vsp_apply_params);
  table.add_task("vsp_install_driver", vsp_install_driver);
  table.add_task("vsp_driver_health", vsp_driver_health);
  table.add_task("vsp_fix_driver", vsp_fix_driver);
}

}  // namespace movri

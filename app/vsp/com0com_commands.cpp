// The com0com driver's commands. Outside Windows every one of them answers
// the provider's fixed "Windows only" error.

#include "app/vsp/vsp_commands.h"

#include "app/commands/command_args.h"
#include "core/com0com/com0com.h"
#include "core/com0com/driver_fix.h"
#include "core/manager.h"

namespace movri {

namespace {

PairManager& manager(const CommandContext& context) { return *context.state->manager; }

asio::awaitable<CommandResult> vsp_get_params(Json args, CommandContext) {
  auto id = string_arg(args, "vsp_get_params", "id");
  if (!id) co_return fail(id.error());
  auto number = parse_com0com_id(*id);
  if (!number) co_return fail(number.error());
  auto [port_a, port_b] = com0com_params(*number);
  co_return Json::array({to_json(port_a), to_json(port_b)});
}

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

asio::awaitable<CommandResult> vsp_fix_driver(Json, CommandContext) {
  auto fixed = fix_driver();
  if (!fixed) co_return fail(fixed.error().text());
  co_return to_json(*fixed);
}

}  // namespace

void register_com0com_commands(CommandTable& table) {
  table.add_task("vsp_get_params", vsp_get_params);
  table.add_task("vsp_apply_params", vsp_apply_params);
  table.add_task("vsp_install_driver", vsp_install_driver);
  table.add_task("vsp_driver_health", vsp_driver_health);
  table.add_task("vsp_fix_driver", vsp_fix_driver);
}

}  // namespace movri

// vsp_send: bytes written into a pair from the monitor, so the program at one
// side reads them as if the other side had sent them.

#include "app/commands/command_args.h"
#include "app/vsp/vsp_commands.h"
#include "base/base64.h"
#include "core/manager.h"

namespace movri {

namespace {

asio::awaitable<CommandResult> vsp_send(Json args, CommandContext context) {
  constexpr std::string_view command = "vsp_send";
  auto id = string_arg(args, command, "id");
  if (!id) co_return fail(id.error());
  auto to = string_arg(args, command, "to");
  if (!to) co_return fail(to.error());
  if (*to != "a" && *to != "b")
    co_return fail(argument_error_text(command, "to", "must be \"a\" or \"b\", the side whose program reads the bytes"));
  auto data = string_arg(args, command, "data");
  if (!data) co_return fail(data.error());
  auto bytes = base64_decode(*data);
  if (!bytes) co_return fail(argument_error_text(command, "data", "not base64"));
  std::size_t count = bytes->size();
  // Bytes for side A travel as if B had sent them.
  auto dir = *to == "a" ? TrafficDirection::b_to_a : TrafficDirection::a_to_b;
  auto sent = context.state->manager->send(*id, dir, std::move(*bytes));
  if (!sent) co_return fail(sent.error());
  co_return Json{{"id", *id}, {"to", *to}, {"bytes", count}};
}

}  // namespace

void register_send_command(CommandTable& table) { table.add_task("vsp_send", vsp_send); }

}  // namespace movri

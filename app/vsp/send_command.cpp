// vsp_send: bytes written into a pair from the monitor, so the program at one
// side reads them as if the other side had sent them.

#include "app/commands/command_args.h"
#include "app/vsp/vsp_commands.h"
#include "base/base64.h"
#include "core/manager.h"

namespace movri {

namespace {

asio::awaitable<CommandResult> vsp_send(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_send");
  auto id = in.string("id");
  auto to = in.string("to");
  if (!in.failed() && to != "a" && to != "b")
    in.refuse("to", "must be \"a\" or \"b\", the side whose program reads the bytes");
  auto data = in.string("data");
  if (in.failed()) co_return in.failure();
  auto bytes = base64_decode(data);
  if (!bytes) in.refuse("data", "not base64");
  if (in.failed()) co_return in.failure();
  std::size_t count = bytes->size();
  // Bytes for side A travel as if B had sent them.
  auto dir = to == "a" ? TrafficDirection::b_to_a : TrafficDirection::a_to_b;
  auto sent = context.state->manager->send(id, dir, std::move(*bytes));
  if (!sent) co_return fail(sent.error());
  co_return Json{{"id", id}, {"to", to}, {"bytes", count}};
}

}  // namespace

void register_send_command(CommandTable& table) { table.add_task("vsp_send", vsp_send); }

}  // namespace movri

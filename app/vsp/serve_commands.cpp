// Serving a pair's side to the network: vsp_serve, vsp_unserve, vsp_served.

#include "app/commands/command_args.h"
#include "app/vsp/vsp_commands.h"
#include "core/manager.h"
#include "core/serving/served_ports.h"

#include <optional>

namespace movri {

namespace {

std::optional<LineSide> side_of(const std::optional<std::string>& text, CommandArgs& in) {
  if (!text || *text == "a") return LineSide::a;
  if (*text == "b") return LineSide::b;
  in.refuse("side", "is not \"a\" or \"b\"");
  return std::nullopt;
}

// The link of a pair's side; a side the pair refuses to have served, or
// that is not a file here (a remote pair's server), cannot be served.
Result<std::string> side_path(PairManager& manager, const std::string& id, LineSide side) {
  for (const auto& record : manager.list_pairs()) {
    if (record.id != id) continue;
    const std::string& port = side == LineSide::a ? record.port_a : record.port_b;
    if (auto refused = manager.serving_refusal(id, side)) return fail(*refused);
    if (port.empty() || port.front() != '/')
      return fail("side " + std::string(side == LineSide::a ? "a" : "b") + " of " + id + " is " +
                  (port.empty() ? "not a port of this machine" : port + ", not a port of this machine") +
                  "; serve the side whose link is here");
    return port;
  }
  return fail(pair_not_found(id).text());
}

asio::awaitable<CommandResult> vsp_serve(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_serve");
  auto id = in.string("id");
  auto side_text = in.optional_string("side");
  auto listen = in.optional_string("listen");
  auto mode_text = in.optional_string("mode");
  auto side = in.failed() ? std::nullopt : side_of(side_text, in);
  ServeMode mode = ServeMode::rfc2217;
  if (!in.failed() && mode_text && *mode_text != "rfc2217") {
    if (*mode_text == "raw") mode = ServeMode::raw;
    else in.refuse("mode", "is not \"rfc2217\" or \"raw\"");
  }
  if (in.failed()) co_return in.failure();
  auto& manager = *context.state->manager;
  auto path = side_path(manager, id, *side);
  if (!path) co_return fail(path.error());
  std::weak_ptr<PairManager> weak = context.state->manager;
  ServeRequest request{id, *side, *path, listen, mode,
                       [weak, id](const std::function<void(PairLineAccess&)>& use) {
                         auto manager = weak.lock();
                         return manager && manager->with_pair_lines(id, use).ok();
                       }};
  auto record = context.state->served->serve(std::move(request));
  if (!record) co_return fail(record.error());
  co_return to_json(*record);
}

asio::awaitable<CommandResult> vsp_unserve(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_unserve");
  auto id = in.string("id");
  auto side_text = in.optional_string("side");
  std::optional<LineSide> side;
  if (!in.failed() && side_text) side = side_of(side_text, in);
  if (in.failed()) co_return in.failure();
  auto stopped = context.state->served->unserve(id, side);
  co_return answer(std::move(stopped));
}

asio::awaitable<CommandResult> vsp_served(Json, CommandContext context) {
  Json list = Json::array();
  for (const auto& record : context.state->served->served()) list.push_back(to_json(record));
  co_return list;
}

}  // namespace

void register_serve_commands(CommandTable& table) {
  table.add_task("vsp_serve", vsp_serve);
  table.add_task("vsp_unserve", vsp_unserve);
  table.add_task("vsp_served", vsp_served);
}

}  // namespace movri

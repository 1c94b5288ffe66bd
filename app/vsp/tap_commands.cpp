// A pair side shared by several programs: vsp_share, vsp_unshare, vsp_taps.

#include "app/commands/command_args.h"
#include "app/vsp/saved_pair_snapshot.h"
#include "app/vsp/vsp_commands.h"
#include "core/manager.h"

#include <limits>
#include <optional>

namespace movri {

namespace {

asio::awaitable<CommandResult> vsp_share(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_share");
  auto id = in.string("id");
  auto side_text = in.optional_string("side");
  // The name a tap had before (a pair made again elsewhere keeps its taps'):
  // refused when the side would never give it, or it is taken.
  auto wanted = in.optional_string("tap");
  bool read_only = args.is_object() && args.contains("read_only") ? in.boolean("read_only") : false;
  std::optional<LineSide> side;
  if (!in.failed() && side_text) {
    if (*side_text == "a") side = LineSide::a;
    else if (*side_text == "b") side = LineSide::b;
    else in.refuse("side", "is not \"a\" or \"b\"");
  }
  if (in.failed()) co_return in.failure();
  auto tap = wanted ? context.state->manager->share_as(id, *wanted, side, read_only)
                    : context.state->manager->share(id, side, read_only);
  if (tap) keep_saved_pair_current(*context.state->manager, *context.state->saved_pairs, id);
  co_return answer(std::move(tap));
}

asio::awaitable<CommandResult> vsp_unshare(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_unshare");
  auto id = in.string("id");
  auto tap = in.string("tap");
  if (in.failed()) co_return in.failure();
  auto removed = context.state->manager->unshare(id, tap);
  if (removed) keep_saved_pair_current(*context.state->manager, *context.state->saved_pairs, id);
  co_return answer(std::move(removed));
}

// movri-vsp-ctl exec asks before a program it supervises changes a side's
// DTR or RTS: holder is its own process, which answers for the program.
asio::awaitable<CommandResult> vsp_claim_lines(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_claim_lines");
  auto id = in.string("id");
  auto side_text = in.string("side");
  auto link = in.optional_string("link");
  auto holder = in.optional_integer("holder");
  std::optional<LineSide> side;
  if (!in.failed()) {
    if (side_text == "a") side = LineSide::a;
    else if (side_text == "b") side = LineSide::b;
    else in.refuse("side", "is not \"a\" or \"b\"");
  }
  if (!in.failed() && (!holder || *holder <= 0 || *holder > std::numeric_limits<pid_t>::max()))
    in.refuse("holder", "is not a process id");
  if (in.failed()) co_return in.failure();
  auto claimed = context.state->manager->claim_lines(id, *side, link.value_or(""), static_cast<pid_t>(*holder));
  if (!claimed) co_return fail(claimed.error().text());
  Json answer{{"granted", claimed->granted}, {"owner", claimed->owner}};
  if (claimed->read_only) answer["read_only"] = true;
  co_return answer;
}

asio::awaitable<CommandResult> vsp_taps(Json, CommandContext context) {
  Json list = Json::array();
  for (const auto& record : context.state->manager->taps()) list.push_back(to_json(record));
  co_return list;
}

}  // namespace

void register_tap_commands(CommandTable& table) {
  table.add_task("vsp_share", vsp_share);
  table.add_task("vsp_unshare", vsp_unshare);
  table.add_task("vsp_taps", vsp_taps);
  table.add_task("vsp_claim_lines", vsp_claim_lines);
}

}  // namespace movri

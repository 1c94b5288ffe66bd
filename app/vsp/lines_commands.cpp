// The modem line commands: a pair's lines (both sides), the user's DTR, RTS
// and RI at a side, and a break sent from a side.

#include "app/commands/command_args.h"
#include "app/vsp/vsp_commands.h"
#include "core/lines/break_delivery.h"
#include "core/lines/lines_json.h"
#include "core/manager.h"

#include <optional>

namespace movri {

namespace {

constexpr std::int64_t longest_break_ms = 10'000;

// "a" or "b".
std::optional<LineSide> side_of(const std::string& text) {
  if (text == "a") return LineSide::a;
  if (text == "b") return LineSide::b;
  return std::nullopt;
}

// A boolean the caller may leave out; anything else there is refused.
std::optional<bool> optional_boolean(const Json& args, CommandArgs& in, std::string_view key) {
  if (!args.is_object() || !args.contains(key) || args[std::string(key)].is_null()) return std::nullopt;
  if (!args[std::string(key)].is_boolean()) {
    in.refuse(key, "is not true or false");
    return std::nullopt;
  }
  return args[std::string(key)].get<bool>();
}

CommandResult lines_of(PairManager& manager, const std::string& id) {
  Json record;
  auto found =
      manager.with_pair_lines(id, [&](PairLineAccess& pair) { record = lines_to_json(id, pair.lines->modem()); });
  if (!found) return fail(found.error().text());
  return record;
}

asio::awaitable<CommandResult> vsp_lines(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_lines");
  auto id = in.string("id");
  if (in.failed()) co_return in.failure();
  co_return lines_of(*context.state->manager, id);
}

asio::awaitable<CommandResult> vsp_set_lines(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_set_lines");
  auto id = in.string("id");
  auto side_text = in.string("side");
  auto dtr = optional_boolean(args, in, "dtr");
  auto rts = optional_boolean(args, in, "rts");
  auto ri = optional_boolean(args, in, "ri");
  // A supervised program set them (through movri-vsp-ctl exec): the side is its to drive.
  bool program = optional_boolean(args, in, "program").value_or(false);
  auto side = side_of(side_text);
  if (!in.failed() && !side) in.refuse("side", "is not \"a\" or \"b\"");
  if (in.failed()) co_return in.failure();
  std::optional<std::string> refusal;
  auto found = context.state->manager->with_pair_lines(id, [&](PairLineAccess& pair) {
    pair.lines->change([&](ModemLines lines) {
      SideLines& own = lines[*side];
      if ((dtr || rts) && own.driven && !program) {
        refusal = "the program at side " + std::string(*side == LineSide::a ? "A" : "B") + " of " + id +
                  " drives its DTR and RTS; only RI can be set there";
        return lines;
      }
      int bits = modem_bits(lines, *side);
      if (dtr) bits = *dtr ? bits | TIOCM_DTR : bits & ~TIOCM_DTR;
      if (rts) bits = *rts ? bits | TIOCM_RTS : bits & ~TIOCM_RTS;
      lines = with_outputs(lines, *side, bits);
      if (program && (dtr || rts)) lines[*side].driven = true;
      if (ri) lines = with_ring(lines, *side, *ri);
      return lines;
    });
  });
  if (!found) co_return fail(found.error().text());
  if (refusal) co_return fail(*refusal);
  co_return lines_of(*context.state->manager, id);
}

asio::awaitable<CommandResult> vsp_send_break(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_send_break");
  auto id = in.string("id");
  auto side_text = in.string("side");
  auto ms = in.optional_integer("ms");
  auto side = side_of(side_text);
  if (!in.failed() && !side) in.refuse("side", "is not \"a\" or \"b\"");
  if (!in.failed() && ms && (*ms < 1 || *ms > longest_break_ms)) in.refuse("ms", "is not from 1 to 10000");
  if (in.failed()) co_return in.failure();
  // The far side's program reads the break at once; its length shows only
  // as the line held in break meanwhile, which no program here can see.
  auto found = context.state->manager->with_pair_lines(id, [&](PairLineAccess& pair) { deliver_break(pair, *side); });
  if (!found) co_return fail(found.error().text());
  co_return lines_of(*context.state->manager, id);
}

// The c_cflag a supervised program set at a side (through movri-vsp-ctl
// exec): its data bits and parity, which the side's terminal does not keep.
asio::awaitable<CommandResult> vsp_set_frame(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_set_frame");
  auto id = in.string("id");
  auto side_text = in.string("side");
  auto cflag = in.optional_integer("cflag");
  auto side = side_of(side_text);
  if (!in.failed() && !side) in.refuse("side", "is not \"a\" or \"b\"");
  if (!in.failed() && (!cflag || *cflag < 0 || *cflag > 0xffffffffLL)) in.refuse("cflag", "is not a c_cflag");
  if (in.failed()) co_return in.failure();
  auto found = context.state->manager->with_pair_lines(
      id, [&](PairLineAccess& pair) { pair.lines->set_frame(*side, static_cast<std::uint32_t>(*cflag)); });
  if (!found) co_return fail(found.error().text());
  co_return Json::object();
}

}  // namespace

void register_lines_commands(CommandTable& table) {
  table.add_task("vsp_lines", vsp_lines);
  table.add_task("vsp_set_lines", vsp_set_lines);
  table.add_task("vsp_send_break", vsp_send_break);
  table.add_task("vsp_set_frame", vsp_set_frame);
}

}  // namespace movri

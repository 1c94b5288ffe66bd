#include "app/vsp/fault_commands.h"

#include "app/commands/command_args.h"
#include "core/faults/fault_plan.h"
#include "core/manager.h"
#include "core/monitor/monitor_records.h"

#include <optional>
#include <string_view>
#include <vector>

namespace movri {

namespace {

std::optional<TrafficDirection> direction_of(const std::string& text) {
  if (text == traffic_direction_text(TrafficDirection::a_to_b)) return TrafficDirection::a_to_b;
  if (text == traffic_direction_text(TrafficDirection::b_to_a)) return TrafficDirection::b_to_a;
  return std::nullopt;
}

constexpr std::string_view fault_members =
    "seed, delay_ms, jitter_ms, drop, flip, noise, noise_bytes, stall, stall_ms, hangup, hangup_ms, parity and framing";

bool known_member(std::string_view member) {
  for (std::string_view each : {"id", "dir", "off", "hangup", "seed", "delay_ms", "jitter_ms", "drop", "flip", "noise",
                                "noise_bytes", "stall", "stall_ms", "hangup_ms", "parity", "framing"})
    if (member == each) return true;
  return false;
}

// {id, dir, seed?, delay_ms?, jitter_ms?, drop?, flip?, noise?, noise_bytes?,
// stall?, stall_ms?, hangup?, hangup_ms?, parity?, framing?}: that direction's faults, in place of any before; or
// {id, dir?, off: true}: off in dir, or in both without one.
asio::awaitable<CommandResult> vsp_set_faults(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_set_faults");
  auto id = in.string("id");
  auto dir_text = in.optional_string("dir");
  bool off = args.contains("off") && !args["off"].is_null() ? in.boolean("off") : false;
  if (in.failed()) co_return in.failure();
  std::optional<TrafficDirection> dir;
  if (dir_text) {
    dir = direction_of(*dir_text);
    if (!dir) in.refuse("dir", "must be \"a_to_b\" or \"b_to_a\"");
  } else if (!off) {
    in.refuse("dir", "must be \"a_to_b\" or \"b_to_a\"");
  }
  // A misspelt fault would otherwise be no fault at all, silently.
  for (const auto& [member, value] : args.items())
    if (!known_member(member)) in.refuse(member, "not a fault: the faults are " + std::string(fault_members));
  if (in.failed()) co_return in.failure();
  auto& manager = *context.state->manager;
  if (off) {
    std::optional<Result<Json, VspError>> faults;
    for (TrafficDirection each : {TrafficDirection::a_to_b, TrafficDirection::b_to_a})
      if (!dir || *dir == each) faults.emplace(manager.set_faults(id, each, std::nullopt));
    if (!*faults) co_return fail(faults->error().text());
    co_return std::move(**faults);
  }
  auto plan = fault_plan_from_json(args);
  if (!plan) co_return fail("vsp_set_faults: " + plan.error());
  // The pair's kind says which faults it can make in that direction.
  if (auto refused = manager.fault_refusal(id, *dir, *plan)) {
    in.refuse(refused->fault, refused->reason);
    co_return in.failure();
  }
  auto faults = manager.set_faults(id, *dir, *plan);
  if (!faults) co_return fail(faults.error().text());
  co_return std::move(*faults);
}

asio::awaitable<CommandResult> vsp_faults(Json, CommandContext context) {
  Json all = Json::array();
  for (auto& each : context.state->manager->faults()) all.push_back(std::move(each));
  co_return all;
}

}  // namespace

void register_fault_commands(CommandTable& table) {
  table.add_task("vsp_set_faults", vsp_set_faults);
  table.add_task("vsp_faults", vsp_faults);
}

}  // namespace movri

/*
 * Takes in reports of replays and lists them, through one store of reports in the shared state.
 * Both commands ask the pair manager afresh which ids exist: reporting refuses a pair that is not
 * there, and listing hands the set to the store, which drops the reports of pairs that are gone.
 */
#include "app/vsp/replay_commands.h"

#include "app/vsp/replay_reports.h"
#include "core/manager.h"

#include <set>

namespace movri {

namespace {

std::set<std::string> live_pairs(const PairManager& manager) {
  std::set<std::string> ids;
  for (const auto& record : manager.records()) ids.insert(record.id);
  return ids;
}

// {id, side, file, state, answers_given, answers, bytes_matched,
// bytes_expected, difference?}: the pair's report, in place of its last.
asio::awaitable<CommandResult> vsp_report_replay(Json args, CommandContext context) {
  auto report = replay_report_from_json(args);
  if (!report) co_return fail(report.error());
  if (!live_pairs(*context.state->manager).contains(report->id)) co_return fail(pair_not_found(report->id).text());
  // Built before the report is moved into the store, since it cannot be read here afterwards.
  Json record = to_json(*report);
  context.state->replays->put(std::move(*report), ReplayReports::Clock::now());
  co_return record;
}

asio::awaitable<CommandResult> vsp_replays(Json, CommandContext context) {
  Json all = Json::array();
  auto now = ReplayReports::Clock::now();
  for (const auto& report : context.state->replays->list(live_pairs(*context.state->manager), now))
    all.push_back(to_json(report));
  co_return all;
}

}  // namespace

void register_replay_commands(CommandTable& table) {
  table.add_task("vsp_report_replay", vsp_report_replay);
  table.add_task("vsp_replays", vsp_replays);
}

}  // namespace movri

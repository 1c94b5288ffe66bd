// Saved pairs: vsp_save_pair saves a running pair (or forgets a saved one),
// vsp_saved_pairs lists what is saved and what became of it.

#include "app/commands/command_args.h"
#include "app/vsp/saved_pair_snapshot.h"
#include "app/vsp/saved_pairs.h"
#include "app/vsp/vsp_commands.h"
#include "core/manager.h"

#include <set>

namespace movri {

namespace {

// The saved pair, then whether a pair of its id runs now and why it could not
// be made again, then its taps when it has some (the members the listing had
// before keep their places).
Json listing_entry(const SavedPair& pair, const std::set<std::string, std::less<>>& running, SavedPairs& saved) {
  Json entry = to_json(pair);
  Json taps = entry.contains("taps") ? entry["taps"] : Json(nullptr);
  entry.erase("taps");
  entry["running"] = running.contains(pair.id);
  auto failure = saved.failure(pair.id);
  entry["failure"] = failure ? Json(*failure) : Json(nullptr);
  if (!taps.is_null()) entry["taps"] = std::move(taps);
  return entry;
}

// An entry of the file that cannot be used: its place in the file's list, its
// id and name when they are text (else null), and what is wrong with it.
Json listing_entry(const BadSavedEntry& bad) {
  auto text_or_null = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
  Json entry = Json::object();
  entry["index"] = bad.index;
  entry["id"] = text_or_null(bad.id());
  entry["name"] = text_or_null(bad.name());
  entry["reason"] = bad.reason;
  return entry;
}

std::set<std::string, std::less<>> running_ids(const PairManager& manager) {
  std::set<std::string, std::less<>> ids;
  for (const auto& pair : manager.snapshot()) ids.insert(pair.record.id);
  return ids;
}

asio::awaitable<CommandResult> vsp_save_pair(Json args, CommandContext context) {
  CommandArgs in(args, "vsp_save_pair");
  auto id = in.string("id");
  auto saved = in.boolean("saved");
  if (in.failed()) co_return in.failure();
  PairManager& manager = *context.state->manager;
  SavedPairs& pairs = *context.state->saved_pairs;
  // Forgetting comes before the snapshot, so a saved pair can be forgotten while it is not
  // running.
  if (!saved) {
    if (auto forgotten = pairs.forget(id); !forgotten) co_return fail(forgotten.error());
    co_return Json(nullptr);
  }
  // Saving needs a running pair, since its settings are taken from the manager and not from the
  // arguments.
  auto pair = snapshot_pair(manager, id);
  if (!pair) co_return fail(pair_not_found(id).text());
  if (auto stored = pairs.save(*pair); !stored) co_return fail(stored.error());
  // The entry is built after the save, which has erased any failure kept for this id, so a pair
  // that failed at the last start is now listed with a null failure unless one is recorded
  // meanwhile.
  auto running = running_ids(manager);
  co_return listing_entry(*pair, running, pairs);
}

asio::awaitable<CommandResult> vsp_saved_pairs(Json, CommandContext context) {
  SavedPairs& saved = *context.state->saved_pairs;
  auto running = running_ids(*context.state->manager);
  Json listing = Json::object();
  listing["file"] = saved.file() ? Json(saved.file()->string()) : Json(nullptr);
  Json pairs = Json::array();
  for (const auto& pair : saved.pairs()) pairs.push_back(listing_entry(pair, running, saved));
  listing["pairs"] = std::move(pairs);
  auto problem = saved.problem();
  listing["problem"] = problem ? Json(*problem) : Json(nullptr);
  Json bad_entries = Json::array();
  for (const auto& bad : saved.bad_entries()) bad_entries.push_back(listing_entry(bad));
  listing["bad_entries"] = std::move(bad_entries);
  co_return listing;
}

}  // namespace

void register_saved_pair_commands(CommandTable& table) {
  table.add_task("vsp_save_pair", vsp_save_pair);
  table.add_task("vsp_saved_pairs", vsp_saved_pairs);
}

}  // namespace movri

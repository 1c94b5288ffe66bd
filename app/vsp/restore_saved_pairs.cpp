#include "app/vsp/restore_saved_pairs.h"

#include "core/manager.h"

#include <optional>

namespace movri {

namespace {

// The pair as it was saved, its taps with it; the first failure says why
// not. A tap that cannot be made leaves the pair running and the others
// made, and stays saved.
std::optional<std::string> make_again(PairManager& manager, const SavedPair& pair) {
  auto made = manager.make_pair(pair.definition());
  if (!made) return made.error();
  return std::nullopt;
}

// A nullopt is stored too, which clears an older failure. The log line comes first because the
// text is moved away after it.
void record(SavedPairs& saved, const SavedPair& pair, std::optional<std::string> failure,
            const std::function<void(const std::string&)>& log) {
  if (failure) log("the saved pair " + pair.id + " was not made again: " + *failure);
  saved.set_failure(pair.id, std::move(failure));
}

// Names the entry by its place and, when it has one, its name (quoted as JSON,
// so that no character of it reaches the log as it is).
std::string bad_entry_text(const BadSavedEntry& bad, const std::filesystem::path& file) {
  std::string named = "the saved pair at index " + std::to_string(bad.index);
  if (auto name = bad.name()) named += " (" + Json(*name).dump() + ")";
  return named + " in " + file.string() + " cannot be used: " + bad.reason + "; it stays in the file as it is";
}

}  // namespace

void restore_saved_pairs(const std::shared_ptr<PairManager>& manager, const std::shared_ptr<SavedPairs>& saved,
                         const std::function<void(const std::string&)>& log) {
  for (const auto& bad : saved->bad_entries()) log(bad_entry_text(bad, *saved->file()));
  for (const auto& pair : saved->pairs()) record(*saved, pair, make_again(*manager, pair), log);
}

}  // namespace movri

/*
 * Holds the saved pairs in memory beside their file, along with the failures of the last start.
 * Reading the pairs loads the file once; save and forget go through change, which locks the file,
 * reads it afresh, edits a copy and passes it to store. The public methods that touch this state
 * take mutex_, which is not recursive, so the private ones must not.
 */
#include "app/vsp/saved_pairs.h"

#include "app/vsp/saved_pairs_file.h"

#include <algorithm>
#include <utility>

namespace movri {

void SavedPairs::load() {
  if (std::exchange(loaded_, true) || !file_) return;
  auto loaded = load_saved_pairs(*file_);
  pairs_ = std::move(loaded.pairs);
  problem_ = std::move(loaded.problem);
  keep_away_ = loaded.keep_away;
}

Status<> SavedPairs::store(std::vector<SavedPair> pairs) {
  if (!file_) return fail("cannot save pairs: " + file_.error());
  // keep_away_ comes with a problem text from load_saved_pairs, so problem_ can be dereferenced.
  if (keep_away_) return fail("cannot save pairs: " + *problem_);
  // The file is written before pairs_ is replaced, so a failed write leaves the memory as it was
  // read.
  if (auto stored = store_saved_pairs(*file_, pairs); !stored) return fail("cannot save pairs: " + stored.error());
  pairs_ = std::move(pairs);
  return Unit{};
}

Status<> SavedPairs::change(const std::function<bool(std::vector<SavedPair>&)>& edit) {
  if (!file_) return fail("cannot save pairs: " + file_.error());
  // held stays in scope to the end, so the lock covers the read, the edit and the write.
  auto held = lock_saved_pairs(*file_);
  if (!held) return fail("cannot save pairs: " + held.error());
  remove_leftover_temporaries(*file_);
  // Another host may have changed the file since it was read here.
  auto current = load_saved_pairs(*file_);
  loaded_ = true;
  // An older problem is kept when this read has none: once a bad file was moved aside the next
  // read finds nothing wrong, yet the user should still learn where it went.
  if (current.problem) problem_ = current.problem;
  keep_away_ = current.keep_away;
  pairs_ = std::move(current.pairs);
  std::vector<SavedPair> pairs = pairs_;
  if (!edit(pairs)) return Unit{};
  return store(std::move(pairs));
}

Status<> SavedPairs::save(const SavedPair& pair) {
  std::lock_guard lock(mutex_);
  auto stored = change([&](std::vector<SavedPair>& pairs) {
    auto same = std::find_if(pairs.begin(), pairs.end(), [&](const SavedPair& saved) { return saved.id == pair.id; });
    if (same != pairs.end())
      *same = pair;
    else
      pairs.push_back(pair);
    return true;
  });
  if (stored) failures_.erase(pair.id);
  return stored;
}

Status<> SavedPairs::forget(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto stored = change([&](std::vector<SavedPair>& pairs) {
    // Nothing erased means nothing written, and forgetting an unknown id still succeeds.
    return std::erase_if(pairs, [&](const SavedPair& saved) { return saved.id == id; }) > 0;
  });
  if (stored) failures_.erase(std::string(id));
  return stored;
}

std::vector<SavedPair> SavedPairs::pairs() {
  std::lock_guard lock(mutex_);
  load();
  return pairs_;
}

std::optional<std::string> SavedPairs::failure(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto found = failures_.find(id);
  return found != failures_.end() ? std::optional(found->second) : std::nullopt;
}

void SavedPairs::set_failure(std::string_view id, std::optional<std::string> reason) {
  std::lock_guard lock(mutex_);
  if (reason)
    failures_.insert_or_assign(std::string(id), std::move(*reason));
  else
    failures_.erase(std::string(id));
}

std::optional<std::string> SavedPairs::problem() {
  std::lock_guard lock(mutex_);
  load();
  return problem_;
}

}  // namespace movri

#include "app/vsp/saved_pairs.h"

#include "base/atomic_file.h"

#include <algorithm>
#include <utility>

namespace movri {

void SavedPairs::load() {
  if (std::exchange(loaded_, true) || !file_) return;
  auto loaded = load_saved_pairs(*file_);
  pairs_ = std::move(loaded.pairs);
  bad_entries_ = std::move(loaded.bad_entries);
  problem_ = std::move(loaded.problem);
  keep_away_ = loaded.keep_away;
}

Status<> SavedPairs::store(std::vector<SavedPair> pairs, std::vector<BadSavedEntry> bad_entries) {
  if (!file_) return fail("cannot save pairs: " + file_.error());
  if (keep_away_) return fail("cannot save pairs: " + *problem_);
  place_bad_entries(bad_entries, pairs.size());
  if (auto stored = store_saved_pairs(*file_, pairs, bad_entries); !stored)
    return fail("cannot save pairs: " + stored.error());
  pairs_ = std::move(pairs);
  bad_entries_ = std::move(bad_entries);
  return Unit{};
}

Status<> SavedPairs::change(const std::function<bool(std::vector<SavedPair>&, std::vector<BadSavedEntry>&)>& edit) {
  if (!file_) return fail("cannot save pairs: " + file_.error());
  auto held = lock_saved_pairs(*file_);
  if (!held) return fail("cannot save pairs: " + held.error());
  remove_abandoned_temporaries(*file_);
  // Another host may have changed the file since it was read here.
  auto current = load_saved_pairs(*file_);
  loaded_ = true;
  if (current.problem) problem_ = current.problem;
  keep_away_ = current.keep_away;
  pairs_ = std::move(current.pairs);
  bad_entries_ = std::move(current.bad_entries);
  std::vector<SavedPair> pairs = pairs_;
  std::vector<BadSavedEntry> bad_entries = bad_entries_;
  if (!edit(pairs, bad_entries)) return Unit{};
  return store(std::move(pairs), std::move(bad_entries));
}

namespace {

// Removes the bad entries of that id: a pair saved or forgotten under it is what the user wants now.
bool erase_bad_entries(std::vector<BadSavedEntry>& bad_entries, std::string_view id) {
  return std::erase_if(bad_entries, [&](const BadSavedEntry& bad) { return bad.id() == id; }) > 0;
}

}  // namespace

Status<> SavedPairs::save(const SavedPair& pair) {
  std::lock_guard lock(mutex_);
  auto stored = change([&](std::vector<SavedPair>& pairs, std::vector<BadSavedEntry>& bad_entries) {
    erase_bad_entries(bad_entries, pair.id);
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
  auto stored = change([&](std::vector<SavedPair>& pairs, std::vector<BadSavedEntry>& bad_entries) {
    bool erased = std::erase_if(pairs, [&](const SavedPair& saved) { return saved.id == id; }) > 0;
    return erase_bad_entries(bad_entries, id) || erased;
  });
  if (stored) failures_.erase(std::string(id));
  return stored;
}

std::vector<SavedPair> SavedPairs::pairs() {
  std::lock_guard lock(mutex_);
  load();
  return pairs_;
}

std::vector<BadSavedEntry> SavedPairs::bad_entries() {
  std::lock_guard lock(mutex_);
  load();
  return bad_entries_;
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

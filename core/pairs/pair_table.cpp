/*
 * Makes, removes and closes pairs in one map behind one mutex. A creation runs the provider's
 * checks before the lock, then claims a name and enters it with an empty pair pointer, which marks
 * the name as reserved until the pair is built. Removal and close_all pass over such entries, so a
 * creation that let the lock go finds its own again. Providers hear of a change after the lock is
 * let go.
 */
#include "core/pairs/pair_table.h"

#include "core/pty/claimed_name.h"

#include <set>

namespace movri {

Result<PairRecord, VspError> PairTable::create(const PairDefinition& definition, const std::filesystem::path& link_folder) {
  auto found = providers_.find(definition.provider);
  if (!found) {
    return Failure{provider_unavailable(std::string(provider_kind_text(definition.provider)) + " pairs are not made here")};
  }
  PairProvider& provider = *found->provider;
  auto wanted = provider.wanted_name(definition);
  if (!wanted) return Failure{wanted.error()};
  auto links_of = [&](const std::string& name) { return provider.link_names(name); };

  std::unique_lock lock(mutex_);
  std::set<std::string, std::less<>> links;
  // Reserved entries count too, and those of other kinds: the key check below compares names
  // within one kind, while links must be unique across all.
  for (const auto& [other, entry] : pairs_) links.insert(entry.links.begin(), entry.links.end());
  auto in_use = [&](std::string_view candidate) {
    std::string name(candidate);
    if (pairs_.contains(Key{found->rank, name})) return true;
    for (const auto& link : links_of(name))
      if (links.contains(link)) return true;
    return false;
  };
  auto chosen = claim_pair_name(link_folder, *wanted, in_use, links_of);
  if (!chosen) return Failure{chosen.error()};
  Key key{found->rank, chosen->name};
  // Key and links are worked out here because chosen is moved into the provider next.
  auto entry = pairs_.emplace(key, Entry{&provider, links_of(chosen->name), nullptr}).first;

  if (!provider.creation_may_wait()) {
    auto pair = provider.create(definition, std::move(*chosen));
    if (!pair) {
      pairs_.erase(entry);
      return Failure{pair.error()};
    }
    // Read while the lock is held: once it is let go, another thread may remove the pair.
    PairRecord record = (*pair)->record();
    entry->second.pair = std::move(*pair);
    lock.unlock();
    provider.pairs_changed();
    return record;
  }

  // Reserved: no other creation takes the name while this one waits.
  lock.unlock();
  auto pair = provider.create(definition, std::move(*chosen));
  std::optional<PairRecord> record;
  lock.lock();
  entry = pairs_.find(key);
  if (pair) {
    record = (*pair)->record();
    entry->second.pair = std::move(*pair);
  } else {
    pairs_.erase(entry);
  }
  lock.unlock();
  if (!record) return Failure{pair.error()};
  provider.pairs_changed();
  return *record;
}

bool PairTable::remove(std::string_view id) {
  auto found = providers_.find_id(id);
  if (!found) return false;
  {
    std::lock_guard lock(mutex_);
    auto entry = pairs_.find(Key{found->rank, found->name});
    if (entry == pairs_.end() || !entry->second.pair) return false;
    // Erasing closes the pair: quick (nothing waits for the bridge thread).
    pairs_.erase(entry);
  }
  found->provider->pairs_changed();
  return true;
}

void PairTable::close_all() {
  // A set, so that a provider with several closed pairs is told once.
  std::set<PairProvider*> changed;
  {
    std::lock_guard lock(mutex_);
    for (auto entry = pairs_.begin(); entry != pairs_.end();) {
      if (!entry->second.pair) {
        ++entry;  // its creation inserts it when it is made
        continue;
      }
      changed.insert(entry->second.provider);
      entry = pairs_.erase(entry);
    }
  }
  for (PairProvider* provider : changed) provider->pairs_changed();
}

}  // namespace movri

#pragma once
// Every live pair of every kind, behind one plain lock, keyed by its kind's
// place in the registry and its name: the listings follow that order (the
// kinds as registered, each by name, byte-wise), the same from one listing
// to the next. A quick creation (a PTY pair's) holds the lock from name
// choice to insertion, so creations, listings and close_all wait for it; one
// that may wait (for a connection) reserves its name under the lock, builds
// the pair without it, then inserts it, so listings and removals never wait
// for a connection. Every use of a pair runs under the lock, so a pair
// cannot go while it is in use; removal closes it under the lock (quick).

#include "base/result.h"
#include "core/pairs/pair.h"
#include "core/pairs/pair_definition.h"
#include "core/pairs/provider_registry.h"
#include "core/records.h"
#include "core/vsp_error.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace movri {

class PairTable {
 public:
  PairTable() = default;
  // Closes every pair.
  ~PairTable() { close_all(); }

  PairTable(const PairTable&) = delete;
  PairTable& operator=(const PairTable&) = delete;

  // Before the first pair.
  ProviderRegistry& providers() { return providers_; }
  const ProviderRegistry& providers() const { return providers_; }

  // The provider's checks, then a name whose links no live pair of any kind
  // has, claimed in link_folder, then the pair built and inserted.
  // A kind no provider makes: ProviderUnavailable.
  Result<PairRecord, VspError> create(const PairDefinition& definition, const std::filesystem::path& link_folder);
  // False when no live pair has that id.
  bool remove(std::string_view id);
  // Closes every pair while holding the lock.
  void close_all();

  // Calls use with the pair of that id under the lock; false when there is none.
  template <class Use>
  bool with_pair(std::string_view id, Use&& use) {
    return with_pair_of(*this, id, use);
  }
  template <class Use>
  bool with_pair(std::string_view id, Use&& use) const {
    return with_pair_of(*this, id, use);
  }
  // Calls use with every live pair, in the list's order, under the lock.
  template <class Use>
  void each(Use&& use) const {
    std::lock_guard lock(mutex_);
    for (const auto& [key, entry] : pairs_)
      if (entry.pair) use(static_cast<const Pair&>(*entry.pair));
  }
  template <class Use>
  void each(Use&& use) {
    std::lock_guard lock(mutex_);
    for (auto& [key, entry] : pairs_)
      if (entry.pair) use(*entry.pair);
  }

 private:
  template <class Table, class Use>
  static bool with_pair_of(Table& table, std::string_view id, Use& use) {
    auto found = table.providers_.find_id(id);
    if (!found) return false;
    std::lock_guard lock(table.mutex_);
    auto entry = table.pairs_.find(Key{found->rank, found->name});
    if (entry == table.pairs_.end() || !entry->second.pair) return false;
    if constexpr (std::is_const_v<Table>) use(static_cast<const Pair&>(*entry->second.pair));
    else use(*entry->second.pair);
    return true;
  }

  struct Key {
    std::size_t rank;
    std::string name;
    auto operator<=>(const Key&) const = default;
  };
  struct Entry {
    PairProvider* provider;
    std::vector<std::string> links;  // the file names its links have in the link folder
    std::unique_ptr<Pair> pair;      // none while it is being made
  };

  ProviderRegistry providers_;
  mutable std::mutex mutex_;
  std::map<Key, Entry> pairs_;
};

}  // namespace movri

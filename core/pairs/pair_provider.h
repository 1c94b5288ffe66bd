#pragma once
// A kind of pair: what it is called on the wire, how its pairs' ids begin,
// which links a pair of a name has, its own checks of what is asked, and how
// it builds a pair. The pair manager keeps one of each in its registry
// (core/pairs/provider_registry.h) and one table of the pairs they made
// (core/pairs/pair_table.h).
//
// Adding a kind of pair:
//  1. In its own folder, a class implementing Pair (core/pairs/pair.h) and
//     one implementing PairProvider.
//  2. One line in register_pair_providers (core/pair_providers.cpp), which
//     also decides where its pairs stand in the list (after those before it).
//  3. Its wire text: a ProviderKind value with its text (core/records.*).
// Naming, the claim on the links, the table, its lock, the listings,
// removal, sending, pacing, monitors and line access then come from the
// table and the manager; nothing else looks at ids or kinds.

#include "base/result.h"
#include "core/pairs/pair.h"
#include "core/pairs/pair_definition.h"
#include "core/pty/claimed_name.h"
#include "core/records.h"
#include "core/vsp_error.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movri {

class PairProvider {
 public:
  virtual ~PairProvider() = default;

  virtual ProviderKind kind() const = 0;
  // Its pairs' ids are this followed by the name.
  virtual std::string_view id_prefix() const = 0;
  // Its entry of vsp_status.
  virtual ProviderStatus status() const = 0;
  // The file names of the links a pair of that name has in the link folder;
  // no two live pairs of any kind share one.
  virtual std::vector<std::string> link_names(const std::string& name) const = 0;
  // Its own checks of what is asked, before any name is chosen; the name to
  // claim (none: the first free vsp<N>).
  virtual Result<std::optional<std::string>, VspError> wanted_name(const PairDefinition& definition) const {
    return definition.name;
  }
  // Builds the pair on its claimed links (in link_names' order). A failure
  // leaves no descriptor, link or task behind. Runs under the table's lock
  // unless creation_may_wait(); then without it, the name reserved meanwhile.
  virtual Result<std::unique_ptr<Pair>, VspError> create(const PairDefinition& definition, ClaimedName claimed) = 0;
  // Whether making a pair may wait (for a connection, seconds): it is then
  // built without the table's lock, and the command layer makes it beside
  // the workers that answer the other commands.
  virtual bool creation_may_wait() const { return false; }
  // Told, after the table's lock is let go, that a pair of this kind came or went.
  virtual void pairs_changed() {}
};

}  // namespace movri

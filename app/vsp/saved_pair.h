#pragma once
// What a saved pair needs to come back, as it is kept in the saved pairs'
// file: {"id","provider","name","address","pacing","monitor_capacity","taps"}
// (address null but for a remote pair, its server, and a device pair, its
// device's path; monitor_capacity null while its traffic monitor is off;
// taps, each {"id","side","read_only"}, only when it has some, so that a
// pair without taps is written as before).

#include "base/json.h"
#include "base/result.h"
#include "core/pairs/pair_definition.h"
#include "core/lines/modem_lines.h"
#include "core/records.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace movri {

// A tap that comes back with its pair, under the same name.
using SavedTap = TapDefinition;

struct SavedPair {
  std::string id;
  ProviderKind provider = ProviderKind::pty;
  std::string name;
  std::optional<std::string> address;
  bool pacing = false;
  std::optional<std::size_t> monitor_capacity;
  std::vector<SavedTap> taps;

  // What makes the pair again under its name.
  PairDefinition definition() const;
  // The entry that keeps a running pair of that id as its definition says.
  static SavedPair of(std::string id, const PairDefinition& definition);
};

Json to_json(const SavedPair& pair);
// Failure: what is wrong with the entry ("\"pacing\" is not true or false").
// A member of the wrong type is wrong, never read as its default; only
// "pacing", "monitor_capacity" and "taps" may be left out (false, off, none).
Result<SavedPair> saved_pair_from_json(const Json& entry);

}  // namespace movri

#pragma once
// What a saved pair needs to come back, as it is kept in the saved pairs'
// file: {"id","provider","name","address","pacing","monitor_capacity"}
// (address null but for a remote pair, its server, and a device pair, its
// device's path; monitor_capacity null while its traffic monitor is off).

#include "base/json.h"
#include "base/result.h"
#include "core/pairs/pair_definition.h"
#include "core/records.h"

#include <cstddef>
#include <optional>
#include <string>

namespace movri {

struct SavedPair {
  std::string id;
  ProviderKind provider = ProviderKind::pty;
  std::string name;
  std::optional<std::string> address;
  bool pacing = false;
  std::optional<std::size_t> monitor_capacity;

  // What makes the pair again under its name.
  PairDefinition definition() const;
  // The entry that keeps a running pair of that id as its definition says.
  static SavedPair of(std::string id, const PairDefinition& definition);
};

Json to_json(const SavedPair& pair);
// Failure: what is wrong with the entry ("\"pacing\" is not true or false").
// A member of the wrong type is wrong, never read as its default; only
// "pacing" and "monitor_capacity" may be left out (false, off).
Result<SavedPair> saved_pair_from_json(const Json& entry);

}  // namespace movri

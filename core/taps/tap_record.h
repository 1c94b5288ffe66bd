#pragma once
// What a command answers for one tap: an extra link on one side of a pair,
// and what has crossed it.

#include "base/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace movri {

struct TapRecord {
  std::string id;    // the tap's link name, unique in the link folder, e.g. "vsp0-a-tap1"
  std::string pair;  // the pair's id
  std::string side;  // "a" or "b": the side it shares
  std::string link;  // the link's path
  bool read_only = false;
  std::uint64_t bytes_to_tap = 0;    // of what the side received, written to the tap
  std::uint64_t bytes_from_tap = 0;  // what the tap's program wrote, sent on as the side's
  std::uint64_t discarded = 0;       // what a read-only tap's program wrote, thrown away
  std::uint64_t lost = 0;            // of what the side received, not taken by the tap in time
  // The link whose program owns the DTR and RTS the tap shares (this tap's
  // id, another tap's, or the side's own link's name); none while nobody does.
  std::optional<std::string> lines_owner;
};

Json to_json(const TapRecord& record);

}  // namespace movri

#pragma once
// What makes a pair: its kind, its name and what that kind needs besides
// (a remote pair's address), how it runs (pacing, the traffic monitor) and
// its taps.
// A running pair answers its own (Pair::definition), so that it can be made again
// as it is now: by the saved pairs at the service's start, by the window
// when it hands its pairs to the service. A later kind of pair adds its own
// members here, each with a default that leaves the other kinds as they are.

#include "core/lines/modem_lines.h"
#include "core/records.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace movri {

// A tap made again under the name it had (its link's), on its side.
struct TapDefinition {
  std::string id;
  LineSide side = LineSide::a;
  bool read_only = false;
};

struct PairDefinition {
  ProviderKind provider = ProviderKind::pty;
  // None (or, for a remote pair, empty) for the first free vsp<N>.
  std::optional<std::string> name;
  // The far side of a remote pair; none for a pair whose sides are both here.
  std::optional<std::string> address;
  bool pacing = false;
  // The traffic monitor's capacity when it records; none while it is off.
  std::optional<std::size_t> monitor_capacity;
  // A remote pair: whether its making waits for the first connection and
  // fails with it, or makes the pair at once and connects in the background.
  bool wait_for_connection = true;
  // Made last, each under its own name.
  std::vector<TapDefinition> taps;
};

}  // namespace movri

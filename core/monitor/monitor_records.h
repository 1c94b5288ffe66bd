#pragma once
// The traffic monitor's wire records, members in their fixed order:
// MonitorStatus {"id","capacity","first_seq","next_seq","dropped_bytes","recording"},
// MonitorSlice ({"id","capacity","first_seq","next_seq","dropped_bytes"},
// then "chunks" and "more") and
// MonitorChunk {"seq","dir","time_us","data","sent"} with the bytes in
// base64; sent: written into the pair from here (vsp_send), not by a side.

#include "base/json.h"
#include "core/monitor/traffic_ring.h"

#include <string>
#include <string_view>
#include <vector>

namespace movri {

struct MonitorStatus {
  std::string id;
  TrafficRingState state;
  bool recording = true;  // false while held: the ring is kept, nothing more is added
};

struct MonitorSlice {
  std::string id;
  TrafficSlice slice;
};

// "a_to_b" or "b_to_a".
std::string_view traffic_direction_text(TrafficDirection dir);

Json to_json(const MonitorStatus& status);
Json to_json(const TrafficChunk& chunk);
Json to_json(const MonitorSlice& slice);

}  // namespace movri

#pragma once
// The traffic monitor's wire records, members in their fixed order:
// MonitorStatus {"id","capacity","first_seq","next_seq","dropped_bytes","recording"},
// MonitorSlice ({"id","capacity","first_seq","next_seq","dropped_bytes"},
// then "chunks" and "more") and
// MonitorChunk {"seq","dir","time_us","data","sent"} with the bytes in
// base64; sent: written into the pair from here (vsp_send), not by a side.
// A line event is a MonitorChunk with no data and a last member
// "line": {"name","on"}, name one of line_event_name's; its side is the
// sender of "dir" (a_to_b: side A). Byte chunks have no "line".
// A seeded fault is a MonitorChunk with no data and a last member "fault":
// {"kind":"seed","seed"}, {"kind":"drop"|"flip"|"noise","bytes","at"} (at:
// the direction's stream offset of the struck chunk's first byte) or
// {"kind":"stall"|"delay","ms"}.

#include "base/json.h"
#include "core/monitor/traffic_ring.h"

#include <optional>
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

// "dtr", "rts", "ri", "break" (held or let go) or "break_sent".
std::string_view line_event_name(LineEventKind kind);
// The kind line_event_name names; nullopt for a name it does not give.
std::optional<LineEventKind> line_event_kind(std::string_view name);
// A line event in words, side first: "A DTR on", "B RI off"; a break A sent
// is "B break received", at the side that felt it.
std::string line_event_text(TrafficDirection dir, LineEvent event);

Json to_json(const FaultEvent& event);
Json to_json(const MonitorStatus& status);
Json to_json(const TrafficChunk& chunk);
Json to_json(const MonitorSlice& slice);

}  // namespace movri

/*
 * Turns monitor state, chunks and events into JSON, and line events into names and words. A slice
 * is built from the top down: the shared status members, then the chunks, each of which nests its
 * line or fault event if it has one. The names of line events work both ways, the lookup by name
 * going through the function that gives the names.
 */
#include "core/monitor/monitor_records.h"

#include "base/base64.h"

namespace movri {

namespace {

// Status and slice both start with these five members, so their order is set in one place.
Json status_members(const std::string& id, const TrafficRingState& state) {
  Json json = Json::object();
  json["id"] = id;
  json["capacity"] = state.capacity;
  json["first_seq"] = state.first_seq;
  json["next_seq"] = state.next_seq;
  json["dropped_bytes"] = state.dropped_bytes;
  return json;
}

}  // namespace

std::string_view traffic_direction_text(TrafficDirection dir) {
  return dir == TrafficDirection::a_to_b ? "a_to_b" : "b_to_a";
}

std::string_view line_event_name(LineEventKind kind) {
  switch (kind) {
    case LineEventKind::dtr: return "dtr";
    case LineEventKind::rts: return "rts";
    case LineEventKind::ri: return "ri";
    case LineEventKind::break_held: return "break";
    case LineEventKind::break_sent: return "break_sent";
  }
  return "dtr";
}

// Tries the kinds against line_event_name, so the two directions cannot disagree; a new kind must
// be added to this list or its name yields nullopt.
std::optional<LineEventKind> line_event_kind(std::string_view name) {
  for (LineEventKind kind : {LineEventKind::dtr, LineEventKind::rts, LineEventKind::ri, LineEventKind::break_held,
                             LineEventKind::break_sent})
    if (line_event_name(kind) == name) return kind;
  return std::nullopt;
}

std::string line_event_text(TrafficDirection dir, LineEvent event) {
  bool from_a = dir == TrafficDirection::a_to_b;
  std::string text = from_a ? "A " : "B ";
  const char* on = event.on ? " on" : " off";
  switch (event.kind) {
    case LineEventKind::dtr: return text + "DTR" + on;
    case LineEventKind::rts: return text + "RTS" + on;
    case LineEventKind::ri: return text + "RI" + on;
    case LineEventKind::break_held: return text + "break" + on;
    // Worded from the receiving end, so the letter is the opposite of dir's sender, and event.on
    // plays no part.
    case LineEventKind::break_sent: return std::string(from_a ? "B" : "A") + " break received";
  }
  return text;
}

Json to_json(const FaultEvent& event) {
  Json json = Json::object();
  json["kind"] = fault_kind_name(event.kind);
  // value changes meaning with the kind: a seed, a stream offset or milliseconds. count is written
  // only for the kinds that strike bytes.
  switch (event.kind) {
    case FaultKind::seed: json["seed"] = event.value; break;
    case FaultKind::drop:
    case FaultKind::flip:
    case FaultKind::noise:
    case FaultKind::parity:
    case FaultKind::framing:
      json["bytes"] = event.count;
      json["at"] = event.value;
      break;
    case FaultKind::stall:
    case FaultKind::delay:
    case FaultKind::hangup: json["ms"] = event.value; break;
  }
  return json;
}

Json to_json(const MonitorStatus& status) {
  Json json = status_members(status.id, status.state);
  json["recording"] = status.recording;
  return json;
}

Json to_json(const TrafficChunk& chunk) {
  Json json = Json::object();
  json["seq"] = chunk.seq;
  json["dir"] = traffic_direction_text(chunk.dir);
  json["time_us"] = chunk.time_us;
  // The bytes can have any value, while a JSON string holds text, hence base64.
  json["data"] = base64_encode(chunk.data);
  json["sent"] = chunk.sent;
  if (chunk.line) json["line"] = Json{{"name", line_event_name(chunk.line->kind)}, {"on", chunk.line->on}};
  if (chunk.fault) json["fault"] = to_json(*chunk.fault);
  return json;
}

Json to_json(const MonitorSlice& slice) {
  Json json = status_members(slice.id, slice.slice.state);
  Json chunks = Json::array();
  for (const auto& chunk : slice.slice.chunks) chunks.push_back(to_json(chunk));
  json["chunks"] = std::move(chunks);
  json["more"] = slice.slice.more;
  return json;
}

}  // namespace movri

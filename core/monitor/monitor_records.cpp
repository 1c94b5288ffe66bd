/*
 * Turns the traffic monitor's status and slices into JSON for the wire. Status and slice take
 * their leading members from one helper, so the same ring state reads alike in both, and a slice
 * converts its chunks one by one in the order the ring gave them.
 */
#include "core/monitor/monitor_records.h"

#include "base/base64.h"

namespace movri {

namespace {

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
  // Captured bytes need not be valid UTF-8, which JSON text must be, so they travel as base64.
  json["data"] = base64_encode(chunk.data);
  json["sent"] = chunk.sent;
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

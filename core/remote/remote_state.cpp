#include "core/remote/remote_state.h"

namespace movri {

Json to_json(const RemoteState& state) {
  Json json = Json::object();
  json["id"] = state.id;
  json["address"] = state.address;
  json["state"] = state.connected ? "connected" : "reconnecting";
  json["detail"] = state.detail ? Json(*state.detail) : Json(nullptr);
  json["retry_in_ms"] = state.retry_in_ms ? Json(*state.retry_in_ms) : Json(nullptr);
  json["discarded_bytes"] = state.discarded_bytes;
  return json;
}

}  // namespace movri

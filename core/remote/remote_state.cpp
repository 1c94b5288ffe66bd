/*
 * Writes one pair's state as a JSON object whose keys are all present every time, with null for a
 * value that is not known.
 */
#include "core/remote/remote_state.h"

#include "core/remote/telnet_codec.h"

namespace movri {

Json to_json(const RemoteState& state) {
  Json json = Json::object();
  json["id"] = state.id;
  json["address"] = state.address;
  json["state"] = state.connected ? "connected" : "reconnecting";
  // Both branches are wrapped in Json so that the conditional has one type.
  json["detail"] = state.detail ? Json(*state.detail) : Json(nullptr);
  json["retry_in_ms"] = state.retry_in_ms ? Json(*state.retry_in_ms) : Json(nullptr);
  json["discarded_bytes"] = state.discarded_bytes;
  if (state.modem) {
    using namespace telnet;
    // All four flags come from one reported byte; its other bits are not passed on.
    json["modem"] = {{"cts", (*state.modem & modem_cts) != 0},
                     {"dsr", (*state.modem & modem_dsr) != 0},
                     {"ri", (*state.modem & modem_ri) != 0},
                     {"dcd", (*state.modem & modem_dcd) != 0}};
  } else {
    json["modem"] = nullptr;
  }
  return json;
}

}  // namespace movri

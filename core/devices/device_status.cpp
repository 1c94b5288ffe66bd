/*
 * Words a device state and turns a pair's device status into JSON that has the same keys in each
 * state.
 */
#include "core/devices/device_status.h"

namespace movri {

std::string_view device_state_text(DeviceState state) {
  switch (state) {
    case DeviceState::present:
      return "present";
    case DeviceState::gone:
      return "gone";
    case DeviceState::reopened:
      return "reopened";
  }
  // Reached only by a value outside the enum. Without a default case, the compiler can warn about
  // a new state that has no text.
  return "present";
}

Json to_json(const DeviceStatus& status) {
  Json json = Json::object();
  json["id"] = status.id;
  json["device"] = status.device;
  json["state"] = device_state_text(status.state);
  json["error"] = status.error ? Json(*status.error) : Json(nullptr);
  json["settings_refused"] = status.settings_refused ? Json(*status.settings_refused) : Json(nullptr);
  json["reopened"] = status.reopened;
  json["lines_refused"] = status.lines_refused ? Json(*status.lines_refused) : Json(nullptr);
  return json;
}

}  // namespace movri

#pragma once
// Whether a device pair's device is there: opened with the pair (present),
// gone (unplugged, hung up, its path gone), or opened again at its path after
// it had gone (reopened). The pair keeps its link through all three.

#include "base/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace movri {

enum class DeviceState { present, gone, reopened };

std::string_view device_state_text(DeviceState state);

struct DeviceStatus {
  std::string id;      // the pair's
  std::string device;  // the path as the user gave it (a by-id name stays one)
  DeviceState state = DeviceState::present;
  // While gone: why, or why it could not be opened again yet.
  std::optional<std::string> error;
  // What of the link's settings the device did not take (see DeviceSettingsOutcome).
  std::optional<std::string> settings_refused;
  std::uint64_t reopened = 0;  // how often it came back
  // Set when the device has no modem lines (it refused their ioctls): what
  // of the link's lines does not reach it, in the user's terms.
  std::optional<std::string> lines_refused;

  bool operator==(const DeviceStatus&) const = default;
};

// {"id","device","state","error","settings_refused","reopened","lines_refused"}, absent values null.
Json to_json(const DeviceStatus& status);

}  // namespace movri

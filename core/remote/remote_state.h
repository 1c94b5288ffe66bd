#pragma once
// How a remote pair's connection stands, as the wire shows it (RemoteState).

#include "base/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace movri {

struct RemoteState {
  std::string id;
  std::string address;
  bool connected = false;              // "connected" or "reconnecting"
  std::optional<std::string> detail;   // the last failure, in the user's terms
  std::optional<std::uint64_t> retry_in_ms;  // until the next try; none while connected or trying
  std::uint64_t discarded_bytes = 0;   // written locally while disconnected, thrown away
  // The server's modem lines as it last reported them (telnet's
  // NOTIFY-MODEMSTATE bits); none before it has, or over raw TCP.
  std::optional<std::uint8_t> modem;
};

// {"id","address","state","detail","retry_in_ms","discarded_bytes","modem"}, modem
// null or {"cts","dsr","ri","dcd"}.
Json to_json(const RemoteState& state);

}  // namespace movri

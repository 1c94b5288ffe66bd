#pragma once
// The address of a remote serial port: "rfc2217://host:port" (telnet with
// the COM-PORT-OPTION, so the local line settings reach the remote port) or
// "tcp://host:port" (the bytes alone). An IPv6 host is written in brackets.

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace movri {

enum class RemoteProtocol { rfc2217, tcp };

struct RemoteAddress {
  RemoteProtocol protocol = RemoteProtocol::rfc2217;
  std::string host;  // without the brackets of an IPv6 host
  std::uint16_t port = 0;

  bool operator==(const RemoteAddress&) const = default;
};

// Failure: a short sentence naming what is wrong, followed by the address.
Result<RemoteAddress> parse_remote_address(std::string_view text);

}  // namespace movri

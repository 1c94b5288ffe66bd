#pragma once
// Where a server listens, as the user writes it: "HOST:PORT" with HOST an
// IPv4 address, an IPv6 address in brackets or "localhost", or "PORT" alone
// (on 127.0.0.1). Port 0 takes any free port. Nothing is looked up: a
// non-loopback address is used only when written out.

#include "base/result.h"

#include <asio/ip/tcp.hpp>

#include <optional>
#include <string>

namespace movri {

// Absent: 127.0.0.1, any free port.
Result<asio::ip::tcp::endpoint> parse_listen_address(const std::optional<std::string>& text);

// "127.0.0.1:7000", "[::1]:7000".
std::string listen_address_text(const asio::ip::tcp::endpoint& endpoint);

}  // namespace movri

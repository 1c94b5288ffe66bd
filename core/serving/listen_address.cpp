#include "core/serving/listen_address.h"

#include <charconv>

namespace movri {

Result<asio::ip::tcp::endpoint> parse_listen_address(const std::optional<std::string>& given) {
  if (!given) return asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0);
  const std::string& text = *given;
  auto bad = [&](const std::string& why) { return fail("listen address " + text + " refused: " + why); };
  std::string host = "127.0.0.1", port_text = text;
  if (text.starts_with('[')) {
    auto close = text.find(']');
    if (close == std::string::npos) return bad("the IPv6 address's bracket is not closed");
    if (close + 1 >= text.size() || text[close + 1] != ':') return bad("the port must follow the address, as [::1]:7000");
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else if (auto colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
    if (host.find(':') != std::string::npos) return bad("an IPv6 address is written in brackets, as [::1]:7000");
  }
  if (host == "localhost") host = "127.0.0.1";
  unsigned port = 0;
  auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
    return bad("the port must be a number from 0 to 65535");
  asio::error_code invalid;
  auto address = asio::ip::make_address(host, invalid);
  if (invalid) return bad("the host must be an IP address or localhost");
  return asio::ip::tcp::endpoint(address, static_cast<unsigned short>(port));
}

std::string listen_address_text(const asio::ip::tcp::endpoint& endpoint) {
  std::string host = endpoint.address().to_string();
  if (endpoint.address().is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(endpoint.port());
}

}  // namespace movri

#pragma once
// One try's way to a connected socket: the host's addresses looked up (on
// the lookup's own thread, see HostLookup), then a connection to the first
// of them that takes it. Made and used on the connection's thread.

#include "core/remote/host_lookup.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace movri {

class ServerDialer {
 public:
  // The addresses were found; whether to go on and connect (a try that was
  // given up meanwhile does not).
  using Found = std::function<bool()>;
  // How the try ended: connected, or why not (the lookup's failure, or the connection's).
  using Done = std::function<void(asio::error_code)>;

  // Starts a try on socket (closed) and forgets any try before it. found
  // and done run on io; neither runs after cancel().
  void dial(asio::io_context& io, asio::ip::tcp::socket& socket, const std::string& host, std::uint16_t port,
            Found found, Done done);
  // The lookup under way no longer calls back nor touches io; a connection
  // under way ends when its socket is closed.
  void cancel();

 private:
  std::shared_ptr<HostLookup> lookup_;
};

}  // namespace movri

/*
 * Chains a host lookup into a connect on the caller's socket. A failed lookup goes straight to
 * done, and a false from found() ends the try without calling done.
 */
#include "core/remote/server_dialer.h"

#include <asio/connect.hpp>

namespace movri {

void ServerDialer::dial(asio::io_context& io, asio::ip::tcp::socket& socket, const std::string& host,
                        std::uint16_t port, Found found, Done done) {
  // Without this, an earlier lookup could still start a connect on the same socket.
  cancel();
  // socket is captured by reference, so it must outlive the try.
  lookup_ = HostLookup::start(io, host, port,
                              [&socket, found = std::move(found), done = std::move(done)](
                                  asio::error_code error, HostLookup::Endpoints endpoints) {
                                if (error) return done(error);
                                if (!found()) return;
                                asio::async_connect(socket, endpoints,
                                                    [done](asio::error_code error, const auto&) { done(error); });
                              });
}

void ServerDialer::cancel() {
  if (lookup_) lookup_->cancel();
}

}  // namespace movri

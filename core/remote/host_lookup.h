#pragma once
// A host's addresses, looked up on a thread of the lookup's own: a name
// server that does not answer holds up that one lookup, never another
// pair's, nor the bridge thread whose pairs wait for their own lookups. An
// address written as numbers is taken as it is, without a thread.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace movri {

class HostLookup {
 public:
  using Endpoints = std::vector<asio::ip::tcp::endpoint>;
  using Done = std::function<void(asio::error_code, Endpoints)>;

  // done runs on io once the lookup is over, unless cancel() came first.
  static std::shared_ptr<HostLookup> start(asio::io_context& io, const std::string& host, std::uint16_t port,
                                           Done done);

  HostLookup(asio::io_context& io, Done done) : io_(&io), done_(std::move(done)) {}

  // Once it returns, done never runs and io is no longer touched; a lookup
  // under way ends on its own thread and is forgotten.
  void cancel();

 private:
  void finish(asio::error_code error, Endpoints endpoints);

  std::mutex mutex_;
  asio::io_context* io_;  // none once finished or cancelled
  Done done_;
};

}  // namespace movri

/*
 * Resolves a host and hands the result to a callback on the caller's io_context, by one route
 * whatever the outcome. A numeric address, a resolver answer and a thread that could not be
 * started end alike in finish(), which posts the callback instead of calling it. The mutex guards
 * the io pointer and the callback, the state that the lookup's thread and the cancelling thread
 * share. Whichever of finish() and cancel() takes the lock first clears the pointer.
 */
#include "core/remote/host_lookup.h"

#include <asio/post.hpp>

#include <cstring>
#include <netdb.h>
#include <system_error>
#include <thread>

namespace movri {

namespace {

asio::error_code lookup_error(int code) {
  switch (code) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
      return asio::error::host_not_found;
    case EAI_AGAIN:
      return asio::error::host_not_found_try_again;
    // Here the resolver leaves the real reason in errno, so the system's code is passed on.
    case EAI_SYSTEM:
      return asio::error_code(errno, asio::system_category());
    default:
      return asio::error::no_recovery;
  }
}

// Blocks for as long as the system's resolver takes.
void look_up(const std::string& host, std::uint16_t port, HostLookup::Endpoints& endpoints,
             asio::error_code& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would list the same address once for each type, and the
  // connect would try it repeatedly.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int code = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (code != 0) {
    error = lookup_error(code);
    return;
  }
  for (addrinfo* at = found; at; at = at->ai_next) {
    if (at->ai_family != AF_INET && at->ai_family != AF_INET6) continue;
    asio::ip::tcp::endpoint endpoint;
    std::memcpy(endpoint.data(), at->ai_addr, at->ai_addrlen);
    endpoint.resize(at->ai_addrlen);
    endpoints.push_back(endpoint);
  }
  ::freeaddrinfo(found);
  if (endpoints.empty()) error = asio::error::host_not_found;
}

}  // namespace

std::shared_ptr<HostLookup> HostLookup::start(asio::io_context& io, const std::string& host, std::uint16_t port,
                                              Done done) {
  auto lookup = std::make_shared<HostLookup>(io, std::move(done));
  asio::error_code not_numeric;
  auto numeric = asio::ip::make_address(host, not_numeric);
  if (!not_numeric) {
    // Posted like other results, so done does not run inside start(), before the caller has stored
    // the lookup.
    lookup->finish({}, {asio::ip::tcp::endpoint(numeric, port)});
    return lookup;
  }
  try {
    // Detached: nothing waits for a lookup that may never end; it holds the
    // lookup alive and finds it cancelled when it is over.
    std::thread([lookup, host, port] {
      Endpoints endpoints;
      asio::error_code error;
      look_up(host, port, endpoints, error);
      lookup->finish(error, std::move(endpoints));
    }).detach();
  } catch (const std::system_error& failed) {
    lookup->finish(asio::error_code(failed.code().value(), asio::system_category()), {});
  }
  return lookup;
}

void HostLookup::finish(asio::error_code error, Endpoints endpoints) {
  std::lock_guard lock(mutex_);
  if (!io_) return;
  // Posted with the lock held, so cancel() cannot return between the check above and this use of
  // io.
  asio::post(*io_, [done = std::move(done_), error, endpoints = std::move(endpoints)] { done(error, endpoints); });
  io_ = nullptr;
}

void HostLookup::cancel() {
  // Declared outside the locked block, so whatever the callback captured is destroyed after the
  // mutex is released.
  Done dropped;
  {
    std::lock_guard lock(mutex_);
    io_ = nullptr;
    dropped = std::move(done_);
  }
}

}  // namespace movri

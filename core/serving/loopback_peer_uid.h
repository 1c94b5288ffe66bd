#pragma once
// Who owns the other end of a loopback TCP connection. A TCP socket carries
// no credentials of its peer, but over loopback the peer's socket is on this
// machine, and the kernel knows whose it is. Each platform provides its own
// lookup; this one asks Linux's socket diagnostics.

#include "base/result.h"

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include <sys/types.h>

namespace movri {

// 127.0.0.0/8, ::1, and 127.0.0.0/8 written as an IPv4-mapped IPv6 address.
bool is_loopback(const asio::ip::address& address);

// The user owning the socket at remote that is connected to local (or, with
// local's address and port unspecified, listening at remote). Fails when no
// such socket is found or the kernel cannot be asked.
Result<uid_t> loopback_peer_uid(const asio::ip::tcp::endpoint& local, const asio::ip::tcp::endpoint& remote);

}  // namespace movri

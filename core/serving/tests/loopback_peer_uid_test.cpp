// The owner of a loopback socket, found by the kernel for its exact ends,
// with real sockets of this process on 127.0.0.1 and ::1.

#include "core/serving/loopback_peer_uid.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <unistd.h>

namespace movri {
namespace {

using asio::ip::tcp;

// Each row names one socket by its two ends as the opposite socket sees them, so the socket whose
// owner is wanted is the one bound to the second endpoint.
struct Lookup {
  const char* name;
  const char* host;
  // Which socket is looked up, as a function of the listener, the server's
  // accepted end and the client's end: {local, remote}.
  std::pair<tcp::endpoint, tcp::endpoint> (*ends)(tcp::acceptor&, tcp::socket& accepted, tcp::socket& client);
};

tcp::endpoint mapped(const tcp::endpoint& endpoint) {
  return {asio::ip::make_address_v6(asio::ip::v4_mapped, endpoint.address().to_v4()), endpoint.port()};
}

const Lookup lookups[] = {
    {"the client, from the server's end, v4", "127.0.0.1",
     [](tcp::acceptor&, tcp::socket& accepted, tcp::socket&) {
       return std::pair{accepted.local_endpoint(), accepted.remote_endpoint()};
     }},
    {"the server's end, from the client's, v4", "127.0.0.1",
     [](tcp::acceptor&, tcp::socket&, tcp::socket& client) {
       return std::pair{client.local_endpoint(), client.remote_endpoint()};
     }},
    {"the listener, v4", "127.0.0.1",
     [](tcp::acceptor& listener, tcp::socket&, tcp::socket&) {
       // A listening socket has no peer, so its other end is the wildcard address with port 0.
       return std::pair{tcp::endpoint(asio::ip::address_v4::any(), 0), listener.local_endpoint()};
     }},
    {"the client, written as IPv4-mapped addresses", "127.0.0.1",
     [](tcp::acceptor&, tcp::socket& accepted, tcp::socket&) {
       return std::pair{mapped(accepted.local_endpoint()), mapped(accepted.remote_endpoint())};
     }},
    {"the client, from the server's end, v6", "::1",
     [](tcp::acceptor&, tcp::socket& accepted, tcp::socket&) {
       return std::pair{accepted.local_endpoint(), accepted.remote_endpoint()};
     }},
    {"the server's end, from the client's, v6", "::1",
     [](tcp::acceptor&, tcp::socket&, tcp::socket& client) {
       return std::pair{client.local_endpoint(), client.remote_endpoint()};
     }},
    {"the listener, v6", "::1",
     [](tcp::acceptor& listener, tcp::socket&, tcp::socket&) {
       return std::pair{tcp::endpoint(asio::ip::address_v6::any(), 0), listener.local_endpoint()};
     }},
};

TEST(LoopbackPeerUid, FindsThisProcessUserForEachOfItsSockets) {
  for (const auto& lookup : lookups) {
    SCOPED_TRACE(lookup.name);
    asio::io_context io;
    // Port 0 lets the kernel pick a free port, which is why the client must ask the listener for
    // its endpoint.
    tcp::acceptor listener(io, tcp::endpoint(asio::ip::make_address(lookup.host), 0));
    tcp::socket client(io);
    // The kernel completes the handshake from the listener's backlog, so this blocking connect
    // returns before accept is called and one thread is enough.
    client.connect(listener.local_endpoint());
    tcp::socket accepted = listener.accept();
    auto [local, remote] = lookup.ends(listener, accepted, client);
    auto uid = loopback_peer_uid(local, remote);
    ASSERT_TRUE(uid) << uid.error();
    EXPECT_EQ(*uid, ::geteuid());
  }
}

TEST(LoopbackPeerUid, EndsNoSocketHasAreAnError) {
  asio::io_context io;
  tcp::acceptor listener(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket client(io);
  client.connect(listener.local_endpoint());
  tcp::socket accepted = listener.accept();
  // The client's port, but connected to a port nobody listens at.
  tcp::endpoint elsewhere(asio::ip::address_v4::loopback(), static_cast<unsigned short>(listener.local_endpoint().port() ^ 1));
  // Flipping the lowest bit gives a neighbouring port that differs and stays in range: 40000
  // becomes 40001, and 40001 becomes 40000. The client's end is real, so a lookup that matched it
  // alone would wrongly succeed here.
  auto uid = loopback_peer_uid(elsewhere, accepted.remote_endpoint());
  ASSERT_FALSE(uid);
  // The text is checked too, so that a lookup failing for some other reason does not pass.
  EXPECT_NE(uid.error().find("no such socket"), std::string::npos) << uid.error();
}

TEST(LoopbackPeerUid, LoopbackIsTheWholeBlockAndItsOtherSpellings) {
  for (const char* address : {"127.0.0.1", "127.45.6.7", "::1", "::ffff:127.0.0.1", "::ffff:127.9.9.9"})
    EXPECT_TRUE(is_loopback(asio::ip::make_address(address))) << address;
  for (const char* address : {"0.0.0.0", "10.0.0.1", "192.168.1.20", "::", "::ffff:10.0.0.1", "fe80::1"})
    EXPECT_FALSE(is_loopback(asio::ip::make_address(address))) << address;
}

}  // namespace
}  // namespace movri

#include "core/serving/loopback_peer_uid.h"

#include "base/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <string>

namespace movri {

namespace {

asio::ip::address unmapped(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  return address;
}

void put_address(const asio::ip::address& address, __be32 (&out)[4]) {
  if (address.is_v4()) {
    auto bytes = address.to_v4().to_bytes();
    std::memcpy(out, bytes.data(), bytes.size());
  } else {
    auto bytes = address.to_v6().to_bytes();
    std::memcpy(out, bytes.data(), bytes.size());
  }
}

std::string where(const asio::ip::tcp::endpoint& endpoint) {
  return endpoint.address().to_string() + " port " + std::to_string(endpoint.port());
}

}  // namespace

bool is_loopback(const asio::ip::address& address) {
  auto plain = unmapped(address);
  return plain.is_loopback();
}

Result<uid_t> loopback_peer_uid(const asio::ip::tcp::endpoint& local, const asio::ip::tcp::endpoint& remote) {
  auto peer_address = unmapped(remote.address());
  auto own_address = unmapped(local.address());
  if (own_address.is_unspecified()) own_address = peer_address.is_v4() ? asio::ip::address(asio::ip::address_v4::any())
                                                                       : asio::ip::address(asio::ip::address_v6::any());
  if (peer_address.is_v4() != own_address.is_v4())
    return fail("cannot find the owner of the connection from " + where(remote) + ": its ends are of two families");

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = peer_address.is_v4() ? AF_INET : AF_INET6;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  // The peer's socket: its own end is remote, the end it is connected to local.
  message.request.id.idiag_sport = htons(remote.port());
  message.request.id.idiag_dport = htons(local.port());
  put_address(peer_address, message.request.id.idiag_src);
  put_address(own_address, message.request.id.idiag_dst);
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  auto failed = [&](const std::string& why) {
    return fail("cannot find the owner of the connection from " + where(remote) + ": " + why);
  };
  UniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!diag) return failed(std::string("no socket diagnostics: ") + std::strerror(errno));
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return failed(std::string("the kernel was not asked: ") + std::strerror(errno));

  alignas(nlmsghdr) char answer[8192];
  ssize_t got;
  do got = ::recv(diag.get(), answer, sizeof answer, 0);
  while (got < 0 && errno == EINTR);
  if (got < 0) return failed(std::string("the kernel did not answer: ") + std::strerror(errno));
  auto* header = reinterpret_cast<nlmsghdr*>(answer);
  if (!NLMSG_OK(header, static_cast<unsigned>(got))) return failed("the kernel's answer is cut short");
  if (header->nlmsg_type == NLMSG_ERROR) {
    auto* error = static_cast<nlmsgerr*>(NLMSG_DATA(header));
    return failed(error->error == -ENOENT ? std::string("no such socket") : std::strerror(-error->error));
  }
  if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return failed("the kernel's answer is not a socket's");
  auto* found = static_cast<inet_diag_msg*>(NLMSG_DATA(header));
  // A socket in TIME_WAIT is the kernel's leftover of a closed one, owned by nobody in particular.
  if (found->idiag_state == TCP_TIME_WAIT) return failed("the socket is closed");
  return static_cast<uid_t>(found->idiag_uid);
}

}  // namespace movri

#include "core/remote/server_leg.h"

#include <cerrno>
#include <system_error>

#include <sys/eventfd.h>

namespace movri {

IoOutcome LayeredSource::write(std::span<const char>) { return {-1, EBADF}; }

IoOutcome LayeredSink::read(std::span<char>) { return {-1, EBADF}; }

ServerLeg::ServerLeg(asio::io_context& io, asio::posix::stream_descriptor& master, ServerLegParts parts,
                     UniqueFd never_ready)
    : RelayLife([this] { delete this; }),
      never_ready_(std::move(never_ready)),
      source_(std::move(parts.read)),
      link_(master.native_handle()),
      link_source_(master.native_handle(), parts.packet_mode, std::move(parts.local_status)),
      sink_(std::move(parts.write)),
      server(io),
      from_server(*this, server, master, source_, link_, std::move(parts.from_server), parts.monitor,
                  TrafficDirection::b_to_a),
      to_server(*this, master, server, link_source_, sink_, std::move(parts.to_server), parts.monitor,
                TrafficDirection::a_to_b) {}

ServerLeg* ServerLeg::start(asio::io_context& io, asio::posix::stream_descriptor& master, ServerLegParts parts) {
  UniqueFd never_ready{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
  if (!never_ready) throw std::system_error(errno, std::generic_category(), "eventfd");
  int stand_in = never_ready.get();
  auto* leg = new ServerLeg(io, master, std::move(parts), std::move(never_ready));
  asio::error_code error;
  leg->server.assign(stand_in, error);
  if (error) {
    delete leg;
    throw std::system_error(error);
  }
  return leg;
}

asio::error_code ServerLeg::attach(int socket) {
  server.release();  // calls off the wait on the stand-in; it begins again on the socket
  asio::error_code error;
  server.assign(socket, error);
  if (!error) {
    attached_ = true;
    return error;
  }
  UniqueFd{socket};
  asio::error_code ignored;
  server.assign(never_ready_.get(), ignored);
  return error;
}

void ServerLeg::detach() {
  if (!attached_) return;
  attached_ = false;
  // Released and closed rather than closed by the descriptor: release takes
  // it out of the reactor's interest set first.
  UniqueFd{server.release()};
  asio::error_code error;
  // Refused, the direction's next wait fails and it ends: the pair carries
  // nothing more from a server, as when the master fails.
  server.assign(never_ready_.get(), error);
}

void ServerLeg::drop(ServerLeg* leg) {
  leg->detach();
  leg->stopped = true;
  leg->from_server.cancel_timer();
  leg->to_server.cancel_timer();
  leg->server.release();  // the stand-in, which the leg closes
  if (leg->pending == 0) movri::free_relay(*leg);
}

}  // namespace movri

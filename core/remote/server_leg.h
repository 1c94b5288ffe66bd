#pragma once
// A remote pair's direction from the server to the link, on the relay's one
// copy loop: its source is a layer over the connected socket (the
// connection's telnet decoding, handed in as read), its destination the
// pseudo-terminal's master. The direction lives as long as the pair; a
// connection's socket is attached while it is up, and between connections the
// source's descriptor is an event descriptor that is never readable, so the
// direction simply waits. Made, used and dropped on the pair's bridge thread.

#include "base/unique_fd.h"
#include "core/bridge/endpoint.h"
#include "core/bridge/relay_direction.h"

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <functional>
#include <memory>
#include <span>

namespace movri {

// An endpoint that is read through a function: a protocol's layer that lives
// in its connection. Nothing is written to it.
class LayeredSource final : public Endpoint {
 public:
  using Read = std::function<IoOutcome(std::span<char>)>;
  explicit LayeredSource(Read read) : read_(std::move(read)) {}
  IoOutcome read(std::span<char> into) override { return read_(into); }
  IoOutcome write(std::span<const char>) override;

 private:
  Read read_;
};

struct ServerLeg : RelayLife {
  // Throws std::system_error when the system gives no event descriptor or
  // the reactor does not take it. The caller starts the direction
  // (from_server.run()) once read may be called.
  static ServerLeg* start(asio::io_context& io, asio::posix::stream_descriptor& master, LayeredSource::Read read,
                          std::shared_ptr<ByteCounter> counter, std::shared_ptr<TrafficMonitor> monitor);
  // The connected socket becomes the source's descriptor, which the leg then
  // owns; on failure it has closed it.
  asio::error_code attach(int socket);
  // Closes the socket; the source waits on the stand-in again.
  void detach();
  bool attached() const { return attached_; }
  // Stops the direction; the leg frees itself once its last handler is back.
  static void drop(ServerLeg* leg);


 private:
  ServerLeg(asio::io_context& io, asio::posix::stream_descriptor& master, LayeredSource::Read read,
            UniqueFd never_ready, std::shared_ptr<ByteCounter> counter, std::shared_ptr<TrafficMonitor> monitor);

  // Before the direction, which takes them.
  UniqueFd never_ready_;
  LayeredSource source_;
  FdEndpoint link_;
  bool attached_ = false;

 public:
  asio::posix::stream_descriptor server;
  RelayDirection from_server;
};

}  // namespace movri

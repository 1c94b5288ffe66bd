#pragma once
// A remote pair's two directions on the relay's one copy loop. From the
// server to the link: the source is a layer over the connected socket (the
// connection's telnet decoding, handed in as read), the destination the
// pseudo-terminal's master. From the link to the server: the source is the
// master read in packet mode (PacketSource), the destination a layer that
// hands each chunk to the connection (its telnet escaping and its writes to
// the socket, handed in as write), which says when the chunk has crossed.
// The directions live as long as the pair; a connection's socket is
// attached while it is up, and between connections the server's descriptor
// is an event descriptor that is never readable, so the direction from the
// server simply waits. Made, used and dropped on the pair's bridge thread.

#include "base/unique_fd.h"
#include "core/bridge/endpoint.h"
#include "core/bridge/packet_source.h"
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

// An endpoint that is written through a function, the other way round.
class LayeredSink final : public Endpoint {
 public:
  using Write = std::function<IoOutcome(std::span<const char>)>;
  explicit LayeredSink(Write write) : write_(std::move(write)) {}
  IoOutcome read(std::span<char>) override;
  IoOutcome write(std::span<const char> bytes) override { return write_(bytes); }

 private:
  Write write_;
};

// What a remote pair's relay is made of, besides the master: the
// connection's layers and the counters and monitor of both directions.
struct ServerLegParts {
  LayeredSource::Read read;    // from the server, decoded
  LayeredSink::Write write;    // to the server, to be encoded
  PacketSource::Status local_status;  // a packet-mode status from the master
  bool packet_mode = false;
  std::shared_ptr<ByteCounter> to_server;
  std::shared_ptr<ByteCounter> from_server;
  std::shared_ptr<TrafficMonitor> monitor;
};

struct ServerLeg : RelayLife {
  // Throws std::system_error when the system gives no event descriptor or
  // the reactor does not take it. The caller starts the directions
  // (run()) once read and write may be called.
  static ServerLeg* start(asio::io_context& io, asio::posix::stream_descriptor& master, ServerLegParts parts);
  void run() {
    from_server.run();
    to_server.run();
  }
  // The connected socket becomes the source's descriptor, which the leg then
  // owns; on failure it has closed it.
  asio::error_code attach(int socket);
  // Closes the socket; the source waits on the stand-in again.
  void detach();
  bool attached() const { return attached_; }
  // The master's descriptor (which its owner has just replaced) is read and
  // written from now on.
  void master_replaced(int master) {
    link_.set_fd(master);
    link_source_.set_fd(master);
  }
  // Stops the direction; the leg frees itself once its last handler is back.
  static void drop(ServerLeg* leg);

 private:
  ServerLeg(asio::io_context& io, asio::posix::stream_descriptor& master, ServerLegParts parts, UniqueFd never_ready);

  // Before the directions, which take them.
  UniqueFd never_ready_;
  LayeredSource source_;
  FdEndpoint link_;
  PacketSource link_source_;
  LayeredSink sink_;
  bool attached_ = false;

 public:
  asio::posix::stream_descriptor server;
  RelayDirection from_server;
  RelayDirection to_server;
};

}  // namespace movri

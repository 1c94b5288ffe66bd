#pragma once
// The window's connection to the service: requests sent as JSON lines, each
// answer handed to its request's reply, and the service's "vsp:" events handed
// on as they come. Everything on the socket happens on one strand of the
// runtime, so no caller ever waits on the service.

#include "app/commands/dispatcher.h"
#include "base/json.h"
#include "base/unique_fd.h"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace movri {

class ServiceConnection : public std::enable_shared_from_this<ServiceConnection> {
 public:
  using EventHandler = std::function<void(const std::string& event, const Json& payload)>;
  // Told which connection ended.
  using ClosedHandler = std::function<void(const ServiceConnection*)>;

  // Starts reading at once. on_event and on_closed run on the runtime;
  // on_closed runs once, when the service ends the connection or close() does.
  static std::shared_ptr<ServiceConnection> start(asio::io_context& io, UniqueFd socket, EventHandler on_event,
                                                  ClosedHandler on_closed);

  // Safe from any thread. reply runs once, on the runtime: with the service's
  // answer, or with a failure when the connection ends first.
  void call(std::string command, Json args, Reply reply);

  // call() for a coroutine: the answer, or why there is none.
  asio::awaitable<CommandResult> request(std::string command, Json args);

  // Ends the connection; safe from any thread, more than once.
  void close();

  // Whether the connection has ended; safe from any thread.
  bool ended() const { return ended_flag_.load(); }

  ServiceConnection(asio::io_context& io, EventHandler on_event, ClosedHandler on_closed);

 private:
  asio::awaitable<void> read_lines();
  asio::awaitable<void> write_queued();
  void handle_line(const std::string& line);
  void end(const std::string& reason);

  asio::strand<asio::io_context::executor_type> strand_;
  asio::local::stream_protocol::socket socket_;
  EventHandler on_event_;
  ClosedHandler on_closed_;
  // The strand's only:
  std::map<std::uint64_t, Reply> owed_;
  std::deque<std::string> outbox_;
  std::uint64_t next_id_ = 1;
  bool writing_ = false;
  bool ended_ = false;
  std::atomic<bool> ended_flag_ = false;  // ended_, for other threads
};

}  // namespace movri

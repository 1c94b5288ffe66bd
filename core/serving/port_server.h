#pragma once
// A TCP server for one served path: each client's bytes go to the path and
// the path's bytes to every client, as RFC 2217 (telnet with the
// COM-PORT-OPTION: the client's settings apply to the path) or raw TCP.
// A bounded number of clients; the next one is told so in one line and
// closed. The path's bytes wait for the clients up to a bound each; while
// a client is past it the path is not read (its program's writes wait, as on
// a line with flow control), so a client that reads slowly loses nothing. A
// client that takes nothing for the patience while past the bound is
// dropped and counted, and the others go on. A client over loopback whose
// socket is another user's is refused: RFC 2217 and raw TCP carry no login,
// and a loopback port is open to every user of the machine. Runs on the I/O
// context it is given (one thread).

#include "base/result.h"
#include "core/serving/served_side.h"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movri {

enum class ServeMode { rfc2217, raw };

struct ServeLimits {
  std::size_t most_clients = 8;
  // The path's bytes that may wait for one client before the path waits for it.
  std::size_t client_backlog = 1 << 20;
  // How long a client past its bound may take nothing before it is dropped.
  std::chrono::milliseconds patience{10000};
  // The clients' bytes that may wait for the path before the clients are no longer read.
  std::size_t path_backlog = 64 << 10;
  // How often a pair side's modem lines are looked at for the clients.
  std::chrono::milliseconds lines_look{50};
  // How long a refused client's bytes are read away before it is closed, so
  // that it reads its line and an orderly end rather than a reset.
  std::chrono::milliseconds refusal_drain{2000};
};

// Where a server says what its clients do not hear: the service's log.
using ServerLog = std::function<void(const std::string&)>;

struct ServerCounts {
  std::size_t clients = 0;
  std::uint64_t refused = 0;
  std::uint64_t dropped = 0;
};

class PortServer : public std::enable_shared_from_this<PortServer> {
 public:
  // Listens at `at` and serves side from now on, on io.
  static Result<std::shared_ptr<PortServer>> start(asio::io_context& io, const asio::ip::tcp::endpoint& at,
                                                   ServeMode mode, ServedSide side, const ServeLimits& limits,
                                                   ServerLog log);
  ~PortServer();

  asio::ip::tcp::endpoint bound() const { return bound_; }
  ServerCounts counts() const;
  // The path went away (its pair was removed, the device unplugged): nothing is served any more.
  bool ended() const { return ended_.load(); }
  // Closes the listener, every client and the path; returns once they are
  // closed. Not from the I/O context's own thread.
  void stop();

  struct Client;

 private:
  PortServer(asio::io_context& io, ServeMode mode, ServedSide side, const ServeLimits& limits, ServerLog log);

  void run();
  asio::awaitable<void> accept_clients();
  std::optional<std::string> refusal_of(const asio::ip::tcp::endpoint& local, const asio::ip::tcp::endpoint& remote);
  asio::awaitable<void> refuse(asio::ip::tcp::socket socket, std::string line);
  asio::awaitable<void> read_client(std::shared_ptr<Client> client);
  asio::awaitable<void> write_client(std::shared_ptr<Client> client);
  asio::awaitable<void> read_path();
  asio::awaitable<void> write_path();
  asio::awaitable<void> watch_lines();
  void send_to(Client& client, std::string_view bytes);
  bool past_bound(const Client& client) const;
  asio::awaitable<void> wait_for_slow_clients();
  void drop(Client& client);
  void close_all();

  asio::io_context& io_;
  ServeMode mode_;
  ServedSide side_;
  ServeLimits limits_;
  ServerLog log_;
  std::string owner_;  // the user whose programs are served, by name where known
  bool owner_unknown_logged_ = false;
  asio::ip::tcp::acceptor acceptor_;
  asio::ip::tcp::endpoint bound_;
  asio::posix::stream_descriptor path_;
  std::vector<std::shared_ptr<Client>> clients_;
  std::string to_path_;
  asio::steady_timer path_work_;  // cancelled when bytes for the path arrive
  asio::steady_timer path_room_;  // cancelled when the path has taken some
  asio::steady_timer client_room_;  // cancelled when a client past its bound has taken some
  asio::steady_timer client_came_;  // cancelled when a client is taken
  bool closed_ = false;
  std::atomic<std::size_t> client_count_{0};
  std::atomic<std::uint64_t> refused_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<bool> ended_{false};
};

}  // namespace movri

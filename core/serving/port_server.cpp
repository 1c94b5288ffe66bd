#include "core/serving/port_server.h"

#include "core/serving/listen_address.h"
#include "core/serving/loopback_peer_uid.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <asio/ip/v6_only.hpp>

#include <pwd.h>
#include <unistd.h>

#include <future>
#include <vector>

namespace movri {

namespace {

constexpr std::size_t chunk_size = 64 << 10;

auto with(asio::error_code& error) { return asio::redirect_error(asio::use_awaitable, error); }

// Waits until the timer is cancelled (the pattern of a condition to wait on
// in one thread: check, then wait, and whoever changes it cancels).
asio::awaitable<void> wait_for(asio::steady_timer& timer) {
  timer.expires_at(asio::steady_timer::time_point::max());
  asio::error_code error;
  co_await timer.async_wait(with(error));
}

std::string user_name(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
  return "user " + std::to_string(uid);
}

}  // namespace

struct PortServer::Client {
  explicit Client(asio::ip::tcp::socket s)
      : socket(std::move(s)), work(socket.get_executor()), room(socket.get_executor()) {}
  asio::ip::tcp::socket socket;
  Rfc2217ServerSession session;
  std::string pending;  // for the client, not yet handed to the system
  std::size_t in_flight = 0;
  std::chrono::steady_clock::time_point last_taken = std::chrono::steady_clock::now();
  asio::steady_timer work;  // cancelled when pending grows
  asio::steady_timer room;  // cancelled when the client has taken some
  bool closed = false;
};

PortServer::PortServer(asio::io_context& io, ServeMode mode, ServedSide side, const ServeLimits& limits,
                       ServerLog log)
    : io_(io),
      mode_(mode),
      side_(std::move(side)),
      limits_(limits),
      log_(std::move(log)),
      owner_(user_name(::geteuid())),
      acceptor_(io),
      path_(io),
      path_work_(io),
      path_room_(io),
      client_room_(io),
      client_came_(io) {}

PortServer::~PortServer() = default;

Result<std::shared_ptr<PortServer>> PortServer::start(asio::io_context& io, const asio::ip::tcp::endpoint& at,
                                                      ServeMode mode, ServedSide side, const ServeLimits& limits,
                                                      ServerLog log) {
  std::shared_ptr<PortServer> server(new PortServer(io, mode, std::move(side), limits, std::move(log)));
  asio::error_code error;
  server->acceptor_.open(at.protocol(), error);
  if (!error) server->acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
  if (!error && at.address().is_v6()) server->acceptor_.set_option(asio::ip::v6_only(true), error);
  if (!error) server->acceptor_.bind(at, error);
  if (!error) server->acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (!error) server->bound_ = server->acceptor_.local_endpoint(error);
  if (error) {
    std::string where = at.address().to_string() + ":" + std::to_string(at.port());
    return fail("cannot listen at " + where + ": " + error.message());
  }
  server->path_.assign(server->side_.release());
  server->run();
  return server;
}

void PortServer::run() {
  auto self = shared_from_this();
  auto spawn = [&](asio::awaitable<void> task) { asio::co_spawn(io_, std::move(task), asio::detached); };
  asio::post(io_, [self, spawn] {
    spawn(self->accept_clients());
    spawn(self->read_path());
    spawn(self->write_path());
    if (self->mode_ == ServeMode::rfc2217 && self->side_.modem_inputs()) spawn(self->watch_lines());
  });
}

ServerCounts PortServer::counts() const { return {client_count_.load(), refused_.load(), dropped_.load()}; }

void PortServer::stop() {
  std::promise<void> done;
  asio::post(io_, [this, &done] {
    close_all();
    done.set_value();
  });
  done.get_future().wait();
}

void PortServer::close_all() {
  if (closed_) return;
  closed_ = true;
  asio::error_code ignored;
  acceptor_.close(ignored);
  path_.close(ignored);
  for (auto& client : clients_) {
    client->closed = true;
    client->socket.close(ignored);
    client->work.cancel();
    client->room.cancel();
  }
  clients_.clear();
  client_count_ = 0;
  path_work_.cancel();
  path_room_.cancel();
  client_room_.cancel();
  client_came_.cancel();
}

asio::awaitable<void> PortServer::accept_clients() {
  auto self = shared_from_this();
  while (!closed_) {
    asio::error_code error;
    auto socket = co_await acceptor_.async_accept(with(error));
    if (closed_) break;
    if (error) {
      // A connection that went before it was taken, or no descriptor free
      // for now: try again in a moment rather than at once, over and over.
      asio::steady_timer pause(io_, std::chrono::milliseconds(100));
      co_await pause.async_wait(with(error));
      continue;
    }
    asio::error_code no_local, no_remote;
    auto local = socket.local_endpoint(no_local);
    auto remote = socket.remote_endpoint(no_remote);
    if (no_local || no_remote) continue;  // gone already: nobody to serve or to tell
    if (auto refusal = refusal_of(local, remote)) {
      ++refused_;
      asio::co_spawn(io_, refuse(std::move(socket), std::move(*refusal)), asio::detached);
      continue;
    }
    if (clients_.size() >= limits_.most_clients) {
      ++refused_;
      std::string line = "this server already serves " + std::to_string(limits_.most_clients) +
                         " clients, the most it takes; try again when one has left\r\n";
      asio::co_spawn(io_, refuse(std::move(socket), std::move(line)), asio::detached);
      continue;
    }
    socket.set_option(asio::ip::tcp::no_delay(true), error);
    auto client = std::make_shared<Client>(std::move(socket));
    clients_.push_back(client);
    client_count_ = clients_.size();
    client_came_.cancel();
    if (mode_ == ServeMode::rfc2217) send_to(*client, client->session.greeting());
    asio::co_spawn(io_, read_client(client), asio::detached);
    asio::co_spawn(io_, write_client(client), asio::detached);
  }
}

// A loopback client's socket is on this machine, and the kernel says whose it
// is: only this user's programs are served. A client from elsewhere reached an
// address the user chose to serve at, and nothing tells whose it is.
std::optional<std::string> PortServer::refusal_of(const asio::ip::tcp::endpoint& local,
                                                  const asio::ip::tcp::endpoint& remote) {
  if (!is_loopback(remote.address())) return std::nullopt;
  auto uid = loopback_peer_uid(local, remote);
  if (uid && *uid == ::geteuid()) return std::nullopt;
  std::string line = "this port is served to " + owner_ + "'s programs only";
  if (uid) return line + "\r\n";
  if (!std::exchange(owner_unknown_logged_, true) && log_)
    log_("the server at " + listen_address_text(bound_) + " refuses loopback clients whose user it cannot find (" +
         uid.error() + ")");
  return line + ", and the user of this connection could not be found\r\n";
}

asio::awaitable<void> PortServer::refuse(asio::ip::tcp::socket accepted, std::string line) {
  auto self = shared_from_this();
  // Shared with the patience's handler, which may run after this ends.
  auto socket = std::make_shared<asio::ip::tcp::socket>(std::move(accepted));
  asio::error_code error;
  co_await asio::async_write(*socket, asio::buffer(line), with(error));
  socket->shutdown(asio::socket_base::shutdown_send, error);
  // Whatever the client sent is read away for a while, so it sees the line
  // and the end rather than a reset.
  asio::steady_timer patience(io_, limits_.refusal_drain);
  patience.async_wait([socket](asio::error_code) {
    asio::error_code ignored;
    socket->close(ignored);
  });
  char sink[4096];
  while (!error) co_await socket->async_read_some(asio::buffer(sink), with(error));
  patience.cancel();
}

void PortServer::send_to(Client& client, std::string_view bytes) {
  if (client.closed || bytes.empty()) return;
  client.pending.append(bytes);
  client.work.cancel();
}

bool PortServer::past_bound(const Client& client) const {
  return !client.closed && client.pending.size() + client.in_flight > limits_.client_backlog;
}

asio::awaitable<void> PortServer::wait_for_slow_clients() {
  asio::steady_timer patience(io_);
  while (!closed_) {
    auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> next_look;
    auto clients = clients_;
    for (auto& client : clients) {
      if (!past_bound(*client)) continue;
      auto give_up = client->last_taken + limits_.patience;
      if (give_up <= now) drop(*client);
      else if (!next_look || give_up < *next_look) next_look = give_up;
    }
    if (!next_look) co_return;
    // Woken by the patience running out or by a slow client taking some.
    client_room_.expires_at(*next_look);
    asio::error_code error;
    co_await client_room_.async_wait(with(error));
  }
}

void PortServer::drop(Client& client) {
  if (client.closed) return;
  ++dropped_;
  client.closed = true;
  asio::error_code ignored;
  client.socket.close(ignored);
  client.work.cancel();
  client.room.cancel();
}

asio::awaitable<void> PortServer::read_client(std::shared_ptr<Client> client) {
  auto self = shared_from_this();
  std::vector<char> buffer(chunk_size);
  std::string data, replies;
  std::vector<PortRequest> requests;
  while (!client->closed) {
    asio::error_code error;
    std::size_t got = co_await client->socket.async_read_some(asio::buffer(buffer), with(error));
    if (error || client->closed || closed_) break;  // once closed, the path's descriptor is no longer ours
    data.clear();
    if (mode_ == ServeMode::raw) {
      data.assign(buffer.data(), got);
    } else {
      replies.clear();
      requests.clear();
      client->session.decode(std::span<const char>(buffer.data(), got), data, requests, replies);
      for (const auto& request : requests) replies += Rfc2217ServerSession::answer(request.command, side_.apply(request));
      if (auto inputs = side_.modem_inputs()) replies += client->session.modem_state(*inputs);
      send_to(*client, replies);
      // A client that asks and does not read its answers is not read either.
      while (past_bound(*client)) co_await wait_for(client->room);
    }
    if (!data.empty() && !closed_) {
      to_path_ += data;
      path_work_.cancel();
    }
    while (!closed_ && !client->closed && to_path_.size() > limits_.path_backlog) co_await wait_for(path_room_);
  }
  client->closed = true;
  asio::error_code ignored;
  client->socket.close(ignored);
  client->work.cancel();
  std::erase(clients_, client);
  client_count_ = clients_.size();
  client_room_.cancel();
}

asio::awaitable<void> PortServer::write_client(std::shared_ptr<Client> client) {
  auto self = shared_from_this();
  std::string sending;
  while (!client->closed) {
    if (client->pending.empty()) {
      co_await wait_for(client->work);
      continue;
    }
    sending.swap(client->pending);
    client->pending.clear();
    client->in_flight = sending.size();
    // Patience counts from here: a client sent nothing for a while has not been slow.
    client->last_taken = std::chrono::steady_clock::now();
    asio::error_code error;
    std::size_t at = 0;
    while (!error && at < sending.size()) {
      at += co_await client->socket.async_write_some(asio::buffer(sending.data() + at, sending.size() - at),
                                                     with(error));
      client->in_flight = sending.size() - at;
      client->last_taken = std::chrono::steady_clock::now();
      client->room.cancel();
      if (!past_bound(*client)) client_room_.cancel();
    }
    client->in_flight = 0;
    if (error) break;
  }
}

asio::awaitable<void> PortServer::read_path() {
  auto self = shared_from_this();
  std::vector<char> buffer(chunk_size);
  std::string escaped;
  while (!closed_) {
    asio::error_code error;
    std::size_t got = co_await path_.async_read_some(asio::buffer(buffer), with(error));
    if (closed_) break;
    if (error) {
      // EIO or an end: the other end of the terminal is gone.
      ended_ = true;
      close_all();
      break;
    }
    std::string_view bytes(buffer.data(), got);
    if (mode_ == ServeMode::rfc2217) {
      escaped.clear();
      Rfc2217ServerSession::encode(bytes, escaped);
      bytes = escaped;
    }
    // A copy of the list: a client may be dropped on the way.
    for (auto& client : clients_) send_to(*client, bytes);
    co_await wait_for_slow_clients();
  }
}

asio::awaitable<void> PortServer::write_path() {
  auto self = shared_from_this();
  std::string writing;
  while (!closed_) {
    if (to_path_.empty()) {
      co_await wait_for(path_work_);
      continue;
    }
    writing.swap(to_path_);
    to_path_.clear();
    asio::error_code error;
    co_await asio::async_write(path_, asio::buffer(writing), with(error));
    path_room_.cancel();
    if (error) break;
  }
}

asio::awaitable<void> PortServer::watch_lines() {
  auto self = shared_from_this();
  asio::steady_timer look(io_);
  while (!closed_) {
    if (clients_.empty()) {
      co_await wait_for(client_came_);  // nobody to tell: no wake-ups
      continue;
    }
    look.expires_after(limits_.lines_look);
    asio::error_code error;
    co_await look.async_wait(with(error));
    if (closed_) break;
    auto inputs = side_.modem_inputs();
    if (!inputs) break;
    auto clients = clients_;
    for (auto& client : clients) send_to(*client, client->session.modem_state(*inputs));
  }
}

}  // namespace movri

#include "core/remote/remote_connection.h"

#include "core/vsp_error.h"

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include <algorithm>

namespace movri {

namespace {

using namespace std::chrono_literals;

constexpr auto attempt_limit = 5s;
constexpr std::chrono::milliseconds first_backoff = 1s;
constexpr std::chrono::milliseconds last_backoff = 30s;
constexpr auto settings_look = 1s;
// The pair holds the slave open, so the master reports end of file only in
// passing (a program's hangup); nothing announces when it is over.
constexpr auto local_retry = std::chrono::milliseconds(50);

std::string failure_text(const asio::error_code& error) {
  if (error == asio::error::connection_refused) return "服务器拒绝了连接";
  if (error == asio::error::host_not_found || error == asio::error::host_not_found_try_again)
    return "找不到这台主机";
  if (error == asio::error::network_unreachable || error == asio::error::host_unreachable)
    return "网络不通,到不了服务器";
  if (error == asio::error::eof) return "服务器关闭了连接";
  if (error == asio::error::connection_reset || error == asio::error::broken_pipe) return "服务器断开了连接";
  if (error == asio::error::timed_out) return "连接超时";
  return io_error(error).value;
}

}  // namespace

std::shared_ptr<RemoteConnection> RemoteConnection::start(asio::io_context& io, UniqueFd master,
                                                          RemoteAddress address,
                                                          std::shared_ptr<ByteCounter> to_server,
                                                          std::shared_ptr<ByteCounter> from_server,
                                                          std::shared_ptr<ChangeListener> listener) {
  auto connection = std::make_shared<RemoteConnection>(io, std::move(master), std::move(address),
                                                       std::move(to_server), std::move(from_server),
                                                       std::move(listener));
  asio::post(io, [connection] { connection->begin(); });
  return connection;
}

RemoteConnection::RemoteConnection(asio::io_context& io, UniqueFd master, RemoteAddress address,
                                   std::shared_ptr<ByteCounter> to_server, std::shared_ptr<ByteCounter> from_server,
                                   std::shared_ptr<ChangeListener> listener)
    : io_(io),
      master_fd_(std::move(master)),
      master_(io),
      socket_(io),
      resolver_(io),
      attempt_timer_(io),
      settings_timer_(io),
      local_timer_(io),
      address_(std::move(address)),
      to_server_(std::move(to_server)),
      from_server_(std::move(from_server)),
      listener_(std::move(listener)) {}

Status<std::string> RemoteConnection::first_outcome() { return first_.get_future().get(); }

void RemoteConnection::stop() {
  asio::post(io_, [self = shared_from_this()] {
    self->stopped_ = true;
    ++self->generation_;
    self->resolver_.cancel();
    self->attempt_timer_.cancel();
    self->settings_timer_.cancel();
    self->local_timer_.cancel();
    self->close_socket();
    // Released and closed rather than closed by the descriptor: release takes
    // it out of the reactor's interest set first.
    if (self->master_.is_open()) UniqueFd{self->master_.release()};
    if (!self->ever_connected_ && !self->first_answered_) {
      self->first_answered_ = true;
      self->first_.set_value(fail("连接已取消"));
    }
  });
}

RemoteConnection::Published RemoteConnection::published() const {
  std::lock_guard lock(published_mutex_);
  Published copy = published_;
  copy.discarded_bytes = discarded_.load(std::memory_order_relaxed);
  return copy;
}

void RemoteConnection::publish(bool connected, std::optional<std::string> detail,
                               std::optional<std::chrono::steady_clock::time_point> retry_at) {
  {
    std::lock_guard lock(published_mutex_);
    published_.connected = connected;
    published_.detail = std::move(detail);
    published_.retry_at = retry_at;
  }
  if (ever_connected_) listener_->notify();
}

void RemoteConnection::close_socket() {
  asio::error_code ignored;
  socket_.close(ignored);
}

bool RemoteConnection::live(unsigned generation) const { return !stopped_ && generation == generation_; }

void RemoteConnection::begin() {
  asio::error_code error;
  master_.assign(master_fd_.get(), error);
  if (error) {
    stopped_ = true;
    first_answered_ = true;
    first_.set_value(fail(io_error(error).value));
    return;
  }
  master_fd_.release();
  if (auto settings = read_pty_line_settings(master_.native_handle())) created_with_ = *settings;
  attempt();
  read_local();
}

void RemoteConnection::attempt() {
  unsigned generation = ++generation_;
  codec_ = TelnetCodec{};
  negotiating_ = false;
  sent_.reset();
  close_socket();
  {
    std::lock_guard lock(published_mutex_);
    published_.retry_at.reset();  // trying now
  }
  auto self = shared_from_this();
  attempt_timer_.expires_after(attempt_limit);
  attempt_timer_.async_wait([self, generation](asio::error_code error) {
    if (error || !self->live(generation) || self->connected_) return;
    self->fail_connection(self->negotiating_ ? "服务器没有应答 RFC 2217 协商" : "5 秒内没有连上服务器");
  });
  resolver_.async_resolve(
      address_.host, std::to_string(address_.port), asio::ip::tcp::resolver::numeric_service,
      [self, generation](asio::error_code error, asio::ip::tcp::resolver::results_type endpoints) {
        if (!self->live(generation)) return;
        if (error) return self->fail_connection(failure_text(error));
        asio::async_connect(self->socket_, endpoints, [self, generation](asio::error_code error, const auto&) {
          if (!self->live(generation)) return;
          if (error) return self->fail_connection(failure_text(error));
          asio::error_code ignored;
          self->socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
          self->read_server(generation);
          if (!self->telnet()) return self->connected();
          // Connected once the server has answered the COM-PORT-OPTION offer.
          self->negotiating_ = true;
          self->out_pending_ += self->codec_.greeting();
          self->flush();
        });
      });
}

void RemoteConnection::connected() {
  attempt_timer_.cancel();
  connected_ = true;
  backoff_ = first_backoff;
  // The first connection is announced by the provider, once the pair is listed.
  publish(true, std::nullopt, std::nullopt);
  ever_connected_ = true;
  if (!first_answered_) {
    first_answered_ = true;
    first_.set_value(Unit{});
  }
  if (telnet()) {
    check_settings();
    watch_settings(generation_);
  }
}

void RemoteConnection::fail_connection(std::string why) {
  if (!ever_connected_) {
    // The first try decides the creation; there is no other.
    ++generation_;
    resolver_.cancel();
    attempt_timer_.cancel();
    close_socket();
    if (!first_answered_) {
      first_answered_ = true;
      first_.set_value(fail(std::move(why)));
    }
    return;
  }
  lose(std::move(why));
}

void RemoteConnection::lose(std::string why) {
  unsigned generation = ++generation_;
  connected_ = false;
  resolver_.cancel();
  settings_timer_.cancel();
  close_socket();
  // What was read from the program for the server but never reached it.
  discarded_.fetch_add(pending_local_bytes_ + in_flight_local_bytes_, std::memory_order_relaxed);
  pending_local_bytes_ = in_flight_local_bytes_ = 0;
  out_pending_.clear();
  out_in_flight_.clear();
  writing_server_ = false;

  auto retry_at = std::chrono::steady_clock::now() + backoff_;
  backoff_ = std::min(backoff_ * 2, last_backoff);
  publish(false, std::move(why), retry_at);
  attempt_timer_.expires_at(retry_at);
  attempt_timer_.async_wait([self = shared_from_this(), generation](asio::error_code error) {
    if (!error && self->live(generation)) self->attempt();
  });
  if (local_read_waiting_) {
    local_read_waiting_ = false;
    read_local();
  }
}

void RemoteConnection::read_local() {
  master_.async_read_some(asio::buffer(local_chunk_), [self = shared_from_this()](asio::error_code error,
                                                                                 std::size_t got) {
    if (self->stopped_ || error == asio::error::operation_aborted) return;
    if (error) {
      self->local_timer_.expires_after(local_retry);
      self->local_timer_.async_wait([self](asio::error_code error) {
        if (!error && !self->stopped_) self->read_local();
      });
      return;
    }
    if (!self->connected_) {
      self->discarded_.fetch_add(got, std::memory_order_relaxed);
      return self->read_local();
    }
    std::span<const char> chunk(self->local_chunk_.data(), got);
    if (self->telnet()) {
      self->check_settings();  // a change goes out ahead of the data that follows it
      self->codec_.encode(chunk, self->out_pending_);
    } else {
      self->out_pending_.append(chunk.data(), chunk.size());
    }
    self->pending_local_bytes_ += got;
    self->flush();
    // At most one chunk in the write under way and one waiting behind it.
    if (self->pending_local_bytes_ > 0) {
      self->local_read_waiting_ = true;
    } else {
      self->read_local();
    }
  });
}

void RemoteConnection::flush() {
  if (writing_server_ || out_pending_.empty() || !socket_.is_open()) return;
  std::swap(out_pending_, out_in_flight_);
  in_flight_local_bytes_ = std::exchange(pending_local_bytes_, 0);
  writing_server_ = true;
  asio::async_write(socket_, asio::buffer(out_in_flight_),
                    [self = shared_from_this(), generation = generation_](asio::error_code error, std::size_t) {
                      if (!self->live(generation)) return;
                      if (error) return self->fail_connection(failure_text(error));
                      self->to_server_->fetch_add(std::exchange(self->in_flight_local_bytes_, 0),
                                                  std::memory_order_relaxed);
                      self->out_in_flight_.clear();
                      self->writing_server_ = false;
                      self->flush();
                      if (self->local_read_waiting_ && self->pending_local_bytes_ == 0) {
                        self->local_read_waiting_ = false;
                        self->read_local();
                      }
                    });
}

void RemoteConnection::read_server(unsigned generation) {
  if (writing_local_) {
    // One writer to the master at a time: this read follows the write under way.
    server_read_waiting_ = generation;
    return;
  }
  socket_.async_read_some(asio::buffer(server_chunk_), [self = shared_from_this(), generation](
                                                           asio::error_code error, std::size_t got) {
    if (!self->live(generation)) return;
    if (error) return self->fail_connection(failure_text(error));
    std::span<const char> chunk(self->server_chunk_.data(), got);
    if (self->telnet()) {
      std::string replies;
      self->codec_.decode(chunk, self->to_local_, replies);
      if (!replies.empty()) {
        self->out_pending_ += replies;
        self->flush();
      }
      if (!self->connected_ && self->codec_.com_port_answered()) {
        if (!self->codec_.com_port_accepted())
          return self->fail_connection("服务器不支持 RFC 2217 (COM-PORT-OPTION)");
        self->connected();
      }
    } else {
      self->to_local_.append(chunk.data(), chunk.size());
    }
    self->write_local(generation);
  });
}

void RemoteConnection::write_local(unsigned generation) {
  if (to_local_.empty()) return read_server(generation);
  writing_local_ = true;
  asio::async_write(master_, asio::buffer(to_local_),
                    [self = shared_from_this(), generation](asio::error_code error, std::size_t count) {
                      self->writing_local_ = false;
                      if (self->stopped_) return;
                      // Written, or refused by a side that hung up: either way this data is done.
                      if (!error) self->from_server_->fetch_add(count, std::memory_order_relaxed);
                      self->to_local_.clear();
                      auto waiting = std::exchange(self->server_read_waiting_, std::nullopt);
                      if (self->live(generation)) {
                        self->read_server(generation);
                      } else if (waiting && self->live(*waiting)) {
                        self->read_server(*waiting);
                      }
                    });
}

void RemoteConnection::check_settings() {
  auto now = read_pty_line_settings(master_.native_handle());
  if (!now) return;
  if (!program_set_) {
    if (created_with_ && *now == *created_with_) return;
    program_set_ = true;
  }
  if (!connected_ || !telnet() || !codec_.com_port_accepted()) return;
  ComPortSettings wanted = com_port_settings(*now);
  std::string commands = TelnetCodec::settings_commands(wanted, sent_);
  sent_ = wanted;
  if (commands.empty()) return;
  out_pending_ += commands;
  flush();
}

void RemoteConnection::watch_settings(unsigned generation) {
  settings_timer_.expires_after(settings_look);
  settings_timer_.async_wait([self = shared_from_this(), generation](asio::error_code error) {
    if (error || !self->live(generation) || !self->connected_) return;
    self->check_settings();
    self->watch_settings(generation);
  });
}

}  // namespace movri

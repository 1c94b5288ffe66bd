#include "core/remote/remote_connection.h"

#include "core/bridge/relay_direction.h"
#include "core/remote/server_leg.h"
#include "core/bridge/thread_answer.h"
#include "core/faults/fault_filter.h"
#include "core/remote/connection_texts.h"
#include "core/remote/dead_peer.h"
#include "core/remote/link_settings.h"
#include "core/remote/remote_lines.h"
#include "core/vsp_error.h"

#include <asio/post.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <sys/ioctl.h>
#include <sys/socket.h>

namespace movri {

using Due = ConnectionDeadlines::Due;

std::shared_ptr<RemoteConnection> RemoteConnection::start(asio::io_context& io, UniqueFd master,
                                                          RemoteAddress address,
                                                          std::shared_ptr<ByteCounter> to_server,
                                                          std::shared_ptr<ByteCounter> from_server,
                                                          std::shared_ptr<ChangeListener> listener,
                                                          std::shared_ptr<TrafficMonitor> monitor,
                                                          const RemoteTimes& times, FirstTry first_try,
                                                          std::shared_ptr<PairLines> lines) {
  auto connection = std::make_shared<RemoteConnection>(io, std::move(master), std::move(address),
                                                       std::move(to_server), std::move(from_server),
                                                       std::move(listener), std::move(monitor), times, lines);
  connection->first_try_ = first_try;
  if (lines) {
    // A change made by the user (or a program) goes out at once, not at the next look.
    lines->listener().set([weak = std::weak_ptr(connection), &io] {
      asio::post(io, [weak] {
        if (auto self = weak.lock()) self->check_lines();
      });
    });
  }
  asio::post(io, [connection] { connection->begin(); });
  return connection;
}

RemoteConnection::RemoteConnection(asio::io_context& io, UniqueFd master, RemoteAddress address,
                                   std::shared_ptr<ByteCounter> to_server, std::shared_ptr<ByteCounter> from_server,
                                   std::shared_ptr<ChangeListener> listener, std::shared_ptr<TrafficMonitor> monitor,
                                   const RemoteTimes& times, std::shared_ptr<PairLines> lines)
    : io_(io),
      master_fd_(std::move(master)),
      master_(io),
      socket_(io),
      clock_(times.clock ? times.clock : steady_remote_clock()),
      attempt_timer_(clock_->timer(io)),
      stall_timer_(clock_->timer(io)),
      settings_timer_(clock_->timer(io)),
      address_(std::move(address)),
      to_server_(std::move(to_server)),
      from_server_(std::move(from_server)),
      listener_(std::move(listener)),
      monitor_(std::move(monitor)),
      deadlines_(times),
      lines_(std::move(lines)) {}

Status<std::string> RemoteConnection::first_outcome() { return first_.wait(); }

void RemoteConnection::stop() {
  if (lines_) lines_->listener().set(nullptr);  // the pair's lines may outlive the connection's thread
  asio::post(io_, [self = shared_from_this()] {
    self->state_ = State::stopped;
    self->deadlines_.ended();
    // From here on the lookup's thread no longer touches io.
    self->dialer_.cancel();
    self->attempt_timer_->cancel();
    self->stall_timer_->cancel();
    self->settings_timer_->cancel();
    self->close_socket();
    self->drop_leg();
    // Released and closed rather than closed by the descriptor: release takes
    // it out of the reactor's interest set first.
    if (self->master_.is_open()) UniqueFd{self->master_.release()};
    self->first_.answer(fail("连接已取消"));
  });
}

void RemoteConnection::retry_now() {
  answer_on(
      io_,
      [self = shared_from_this()] {
        if (self->state_ == State::waiting) {
          self->deadlines_.start_over();
          self->attempt();
          self->listener_->notify();
        }
        return true;
      },
      false);
}

SendOutcome RemoteConnection::send_to_local(std::string bytes) {
  return answer_on(io_, [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
    return self->send_here(TrafficDirection::b_to_a, std::move(bytes));
  }, SendOutcome::gone);  // dropped by a thread that stopped: the bytes went nowhere
}

SendOutcome RemoteConnection::send_to_server(std::string bytes) {
  return answer_on(io_, [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
    return self->send_here(TrafficDirection::a_to_b, std::move(bytes));
  }, SendOutcome::gone);  // dropped by a thread that stopped: the bytes went nowhere
}

SendOutcome RemoteConnection::send_here(TrafficDirection dir, std::string bytes) {
  if (state_ == State::stopped || !leg_) return SendOutcome::gone;
  bool to_server = dir == TrafficDirection::a_to_b;
  if (to_server && state_ != State::connected) {
    report_.discarded(bytes.size());
    return SendOutcome::queued;
  }
  auto& direction = to_server ? leg_->to_server : leg_->from_server;
  if (direction.queued_sent_bytes() + bytes.size() > most_waiting_sent_bytes) return SendOutcome::backlog_full;
  direction.send(std::move(bytes));
  return SendOutcome::queued;
}

void RemoteConnection::set_tap_filter(TrafficDirection toward, std::shared_ptr<ChunkFilter> filter) {
  asio::post(io_, [self = shared_from_this(), toward, filter = std::move(filter)]() mutable {
    if (self->state_ == State::stopped || !self->leg_) return;
    (toward == TrafficDirection::a_to_b ? self->leg_->to_server : self->leg_->from_server)
        .set_tap_filter(std::move(filter));
  });
}

void RemoteConnection::set_faults(TrafficDirection dir, std::shared_ptr<FaultFilter> faults) {
  asio::post(io_, [self = shared_from_this(), dir, faults = std::move(faults)]() mutable {
    if (self->state_ == State::stopped || !self->leg_) return;
    (dir == TrafficDirection::a_to_b ? self->leg_->to_server : self->leg_->from_server).set_faults(std::move(faults));
  });
}

bool RemoteConnection::replace_master_here(UniqueFd master) {
  if (state_ == State::stopped || !leg_) return false;
  int on = 1;
  // The old master took packet mode, so the new one does: flushes still reach the server.
  (void)::ioctl(master.get(), TIOCPKT, &on);
  asio::error_code error;
  asio::posix::stream_descriptor fresh(io_);
  fresh.assign(master.get(), error);
  if (error) return false;
  master.release();
  // Released first: the old master leaves the reactor's interest set before
  // it is closed. The relay's waits on it are called off and try again, on
  // the new one.
  UniqueFd old{master_.release()};
  master_ = std::move(fresh);
  leg_->master_replaced(master_.native_handle());
  return true;
}

void RemoteConnection::publish(bool connected, std::optional<std::string> detail,
                               std::optional<std::chrono::steady_clock::time_point> retry_at) {
  report_.set_link(connected, std::move(detail), retry_at);
  // The first connection is announced by the provider, once the pair is listed.
  if (!first_.pending()) listener_->notify();
}

void RemoteConnection::publish_modem(std::optional<std::uint8_t> lines) {
  if (report_.set_modem(lines) && !first_.pending()) listener_->notify();
}

void RemoteConnection::publish_settings() {
  report_.set_port(session_.asked(), session_.confirmed(), session_.break_answers());
}

void RemoteConnection::close_socket() {
  asio::error_code ignored;
  socket_.close(ignored);  // a try still connecting
  detach_server();
}

Status<std::string> RemoteConnection::attach_server() {
  asio::error_code error;
  int fd = socket_.release(error);
  if (!error) error = leg_->attach(fd);
  if (error) return fail(io_error(error).value);
  return Unit{};
}

void RemoteConnection::detach_server() {
  if (leg_) leg_->detach();
}

void RemoteConnection::drop_leg() {
  if (leg_) ServerLeg::drop(std::exchange(leg_, nullptr));
}

bool RemoteConnection::live(unsigned generation) const { return deadlines_.live(generation, state_); }

void RemoteConnection::begin() {
  asio::error_code error;
  master_.assign(master_fd_.get(), error);
  if (error) {
    state_ = State::stopped;
    return first_.answer(fail(io_error(error).value));
  }
  master_fd_.release();
  int on = 1;
  // Without it everything works but a flush, which then goes unnoticed.
  bool packet_mode = ::ioctl(master_.native_handle(), TIOCPKT, &on) == 0;
  try {
    leg_ = ServerLeg::start(io_, master_,
                            {.read = [this](std::span<char> into) { return read_from_server(into); },
                             .write = [this](std::span<const char> chunk) { return write_to_server(chunk); },
                             .local_status = [this](std::uint8_t status) { local_status(status); },
                             .packet_mode = packet_mode,
                             .to_server = to_server_,
                             .from_server = from_server_,
                             .monitor = monitor_});
  } catch (const std::system_error& failure) {
    state_ = State::stopped;
    return first_.answer(fail(io_error(failure.code()).value));
  }
  tell_created_settings(master_.native_handle(), session_);
  // Nobody waits on this try: a failure is a lost connection, retried.
  if (first_try_ == FirstTry::keeps_trying) first_.answer(Unit{});
  attempt();
  leg_->run();
}

void RemoteConnection::attempt() {
  auto deadline = deadlines_.try_begins(clock_->now());
  unsigned generation = deadlines_.try_number();
  session_.open();
  state_ = State::looking_up;
  apply_server_modem(std::nullopt);  // no server, no lines from it
  close_socket();
  publish_settings();  // a new connection's server has answered nothing yet
  report_.trying();
  auto self = shared_from_this();
  attempt_timer_->wait_until(deadline, [self, generation](asio::error_code error) {
    if (!error) self->attempt_timer_fired(generation);
  });
  dialer_.dial(
      io_, socket_, address_.host, address_.port,
      [self, generation] {
        if (!self->live(generation)) return false;
        self->state_ = State::connecting;
        return true;
      },
      [self, generation](asio::error_code error) {
        if (!self->live(generation)) return;
        if (error) return self->connection_failed(error);
        self->accepted();
      });
}

void RemoteConnection::accepted() {
  asio::error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  // Refused options only leave a dead server noticed later.
  notice_dead_peer(socket_.native_handle());
  deadlines_.accepted(clock_->now());
  if (auto attached = attach_server(); !attached) return fail_connection(attached.error());
  if (!telnet()) return settle();
  // Negotiated once the server has answered the COM-PORT-OPTION offer.
  state_ = State::negotiating;
  outbox_.queue() += session_.greeting();
  flush();
}

void RemoteConnection::settle() {
  state_ = State::settling;
  // Replaces the try's deadline: the server has answered.
  attempt_timer_->wait_until(deadlines_.settling(), [self = shared_from_this(), generation = deadlines_.try_number()](asio::error_code error) {
    if (!error) self->attempt_timer_fired(generation);
  });
}

void RemoteConnection::attempt_timer_fired(unsigned generation) {
  switch (deadlines_.attempt_fired(generation, state_)) {
    case Due::give_up:
      if (auto why = deadline_text(state_, address_.host)) fail_connection(std::move(*why));
      return;
    case Due::connect:
      return connected();
    case Due::try_again:
      return attempt();
    default:
      return;
  }
}

void RemoteConnection::connected() {
  state_ = State::connected;
  auto first_look = deadlines_.connected(clock_->now());
  publish(true, std::nullopt, std::nullopt);
  first_.answer(Unit{});
  leg_->from_server.wake();  // what the server sent while the connection settled goes to the link now
  if (telnet()) {
    // Breaks sent while there was no connection went nowhere, like the data.
    if (lines_) session_.breaks_seen(lines_->modem());
    check_settings();
    watch_settings(first_look);
  }
}

void RemoteConnection::connection_failed(const asio::error_code& error) {
  fail_connection(connection_failure_text(error, state_));
}

void RemoteConnection::fail_connection(std::string why) {
  // What an unsettled connection sent is not for the program.
  if (state_ != State::connected) intake_.clear();
  if (first_.pending()) {
    // The first try decides the creation; there is no other.
    state_ = State::failed;
    deadlines_.ended();
    dialer_.cancel();
    attempt_timer_->cancel();
    stall_timer_->cancel();
    close_socket();
    return first_.answer(fail(std::move(why)));
  }
  lose(std::move(why));
}

void RemoteConnection::lose(std::string why) {
  auto retry_at = deadlines_.lost(clock_->now());
  state_ = State::waiting;
  dialer_.cancel();
  settings_timer_->cancel();
  stall_timer_->cancel();
  close_socket();
  apply_server_modem(std::nullopt);  // the server's lines went with it
  // The chunk that was on its way comes back to write_to_server, which now
  // throws it away and counts it.
  outbox_.clear();
  if (leg_) leg_->to_server.room_ready();

  report_.set_modem(std::nullopt);  // unknown until the next connection's server reports them
  publish(false, std::move(why), retry_at);
  attempt_timer_->wait_until(retry_at, [self = shared_from_this(), generation = deadlines_.try_number()](asio::error_code error) {
    if (!error) self->attempt_timer_fired(generation);
  });
}

IoOutcome RemoteConnection::write_to_server(std::span<const char> chunk) {
  if (state_ != State::connected) {
    outbox_.take_chunk();
    report_.discarded(chunk.size());
    return {-1, ENOTCONN};
  }
  if (!outbox_.chunk_waiting() && !outbox_.chunk_crossed()) {
    if (telnet()) {
      check_settings();  // a change goes out ahead of the data that follows it
      session_.to_server(chunk, outbox_.queue());
    } else {
      outbox_.queue().append(chunk.data(), chunk.size());
    }
    outbox_.end_chunk();
    flush();
  }
  if (!outbox_.chunk_crossed()) return {-1, EAGAIN};
  outbox_.take_chunk();
  return {static_cast<ssize_t>(chunk.size()), 0};
}

void RemoteConnection::local_status(std::uint8_t status) {
  if (state_ != State::connected || !telnet()) return;
  session_.flushed(status, outbox_.queue());
  flush();
}

void RemoteConnection::flush() {
  if (outbox_.next().empty() || !leg_ || !leg_->attached()) return;
  // What the socket takes at once has crossed now; the rest waits for room.
  // send, not write: a server that went away must not raise SIGPIPE.
  auto bytes = outbox_.next();
  ssize_t count;
  do count = ::send(leg_->server.native_handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  while (count < 0 && errno == EINTR);
  if (count > 0) after_write(outbox_.took(static_cast<std::size_t>(count)));
  // A failure shows again in the write below, whose handler reports it.
  if (outbox_.next().empty()) return;
  asio::async_write(leg_->server, asio::buffer(outbox_.start_write()),
                    [self = shared_from_this(), generation = deadlines_.try_number()](asio::error_code error, std::size_t) {
                      if (!self->live(generation)) return;
                      if (error) return self->connection_failed(error);
                      self->after_write(self->outbox_.write_done());
                      self->flush();
                    });
}

void RemoteConnection::after_write(bool chunk_crossed) {
  if (chunk_crossed) leg_->to_server.room_ready();
  if (!ServerIntake::server_stalls(unsent())) stop_watching_stall();
}

IoOutcome RemoteConnection::read_from_server(std::span<char> into) {
  auto settled = [this] { return state_ != State::negotiating && state_ != State::settling; };
  switch (intake_.next(settled(), leg_->attached(), unsent())) {
    case ServerIntake::Next::give_held:
      return {static_cast<ssize_t>(intake_.give(into)), 0};
    case ServerIntake::Next::wait:
      return {-1, EAGAIN};
    case ServerIntake::Next::hold_off:
      if (ServerIntake::server_stalls(unsent())) watch_stall();
      return {-1, EIO};
    case ServerIntake::Next::read:
      break;
  }
  // Without telnet the data is read where it goes.
  std::span<char> raw = telnet() ? std::span<char>(server_chunk_) : into;
  auto [got, error] = FdEndpoint(leg_->server.native_handle()).read(raw.first(std::min(raw.size(), into.size())));
  if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return {-1, EAGAIN};
  if (got <= 0) {
    connection_failed(got == 0 ? asio::error_code(asio::error::eof) : asio::error_code(error, asio::system_category()));
    return {-1, EAGAIN};
  }
  std::span<const char> data(raw.data(), static_cast<std::size_t>(got));
  if (telnet()) {
    std::string replies;
    decoded_.clear();
    session_.from_server(data, decoded_, replies);
    publish_modem(session_.modem());
    apply_server_modem(session_.modem());
    publish_settings();
    if (!replies.empty()) {
      outbox_.queue() += replies;
      flush();
    }
    if (state_ == State::negotiating && session_.answered()) {
      if (!session_.accepted()) {
        fail_connection("服务器不支持 RFC 2217 (COM-PORT-OPTION)");
        return {-1, EAGAIN};
      }
      settle();
    }
    // The decoded data is never longer than what was read.
    std::copy(decoded_.begin(), decoded_.end(), into.begin());
    data = std::span<const char>(into.data(), decoded_.size());
  }
  if (intake_.hold_unless(settled(), data) || data.empty()) return {-1, EAGAIN};
  return {static_cast<ssize_t>(data.size()), 0};
}

void RemoteConnection::watch_stall() {
  auto due = deadlines_.watch_stall(clock_->now());
  if (!due) return;
  stall_timer_->wait_until(*due, [self = shared_from_this(), generation = deadlines_.try_number()](asio::error_code error) {
    if (error) return;
    auto still_stalls = ServerIntake::server_stalls(self->unsent());
    if (self->deadlines_.stall_fired(generation, self->state_, still_stalls) == Due::drop_stalled)
      self->fail_connection("服务器 5 秒没有读取发给它的数据");
  });
}

void RemoteConnection::stop_watching_stall() {
  if (deadlines_.stop_watching_stall()) stall_timer_->cancel();
}

void RemoteConnection::check_settings() {
  check_lines();
  std::string commands;
  tell_link_settings(master_.native_handle(), lines_.get(), state_ == State::connected && telnet(), session_, commands);
  if (commands.empty()) return;
  publish_settings();
  outbox_.queue() += commands;
  flush();
}

void RemoteConnection::check_lines() {
  if (!lines_ || state_ != State::connected || !telnet()) return;
  std::string commands;
  session_.lines(lines_->modem(), commands);
  if (commands.empty()) return;
  outbox_.queue() += commands;
  flush();
}

void RemoteConnection::apply_server_modem(std::optional<std::uint8_t> modem) {
  if (!lines_ || modem == modem_applied_) return;
  // Before any report, and while there is no connection, B's lines are down.
  if (!modem && !modem_applied_) return;
  modem_applied_ = modem;
  lines_->change([bits = modem.value_or(0)](ModemLines lines) { return with_server_modem(lines, bits); });
}

void RemoteConnection::watch_settings(std::chrono::steady_clock::time_point at) {
  settings_timer_->wait_until(at, [self = shared_from_this(), generation = deadlines_.try_number()](asio::error_code error) {
    if (error || self->deadlines_.look_fired(generation, self->state_) != Due::look_at_settings) return;
    self->check_settings();
    self->watch_settings(self->deadlines_.next_look(self->clock_->now()));
  });
}

}  // namespace movri

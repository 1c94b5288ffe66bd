/*
 * Multiplexes requests, answers and events over one socket, a JSON object per line. call() files
 * the reply under a fresh id and queues the line, write_queued() drains the queue, and
 * read_lines() gives each incoming line to handle_line(), which finds the reply by id or passes an
 * event on. A read or write failure and close() all lead to end(), which fails the replies still
 * owed. The maps and flags need no lock because the code that touches them runs on strand_; new
 * code must be posted there too.
 */
#include "app/service_link/service_connection.h"

#include "base/json_text.h"

#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <istream>

namespace movri {

namespace {

// A line of the service's is at most an event with a full page of traffic;
// anything far past that is not the service speaking.
constexpr std::size_t longest_line = 16 * 1024 * 1024;

constexpr const char* ended_before_answer = "the Movri VSP service stopped before it answered";

}  // namespace

ServiceConnection::ServiceConnection(asio::io_context& io, EventHandler on_event, ClosedHandler on_closed)
    : strand_(asio::make_strand(io)),
      socket_(strand_),
      on_event_(std::move(on_event)),
      on_closed_(std::move(on_closed)) {}

std::shared_ptr<ServiceConnection> ServiceConnection::start(asio::io_context& io, UniqueFd socket,
                                                            EventHandler on_event, ClosedHandler on_closed) {
  auto connection = std::make_shared<ServiceConnection>(io, std::move(on_event), std::move(on_closed));
  // release() gives up the descriptor, leaving the asio socket as its one owner. This has to
  // precede the spawn, since the reader uses the socket straight away.
  connection->socket_.assign(asio::local::stream_protocol(), socket.release());
  asio::co_spawn(connection->strand_, connection->read_lines(), asio::detached);
  return connection;
}

void ServiceConnection::call(std::string command, Json args, Reply reply) {
  asio::post(strand_, [self = shared_from_this(), command = std::move(command), args = std::move(args),
                       reply = std::move(reply)]() mutable {
    if (self->ended_) return reply(fail(ended_before_answer));
    std::uint64_t id = self->next_id_++;
    Json request = Json::object();
    request["id"] = id;
    request["cmd"] = std::move(command);
    request["args"] = std::move(args);
    // The reply is filed before its line is queued, so an answer cannot arrive without finding it.
    self->owed_.emplace(id, std::move(reply));
    // The compact dump escapes newlines inside strings, so the one appended is the only one in the
    // line. With the replace handler, invalid UTF-8 becomes U+FFFD instead of making dump() throw.
    self->outbox_.push_back(request.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
    // Starts a writer only when none is running: two overlapping async_write operations could mix
    // the bytes of their lines.
    if (!std::exchange(self->writing_, true)) asio::co_spawn(self->strand_, self->write_queued(), asio::detached);
  });
}

asio::awaitable<CommandResult> ServiceConnection::request(std::string command, Json args) {
  auto initiation = [this, &command, &args](auto handler) {
    // Reply must be copyable; the coroutine's handler is not.
    auto owner = std::make_shared<decltype(handler)>(std::move(handler));
    call(std::move(command), std::move(args), [owner](CommandResult result) {
      // The reply runs on the connection's strand, so the result is posted to the waiting
      // coroutine's own executor and the coroutine resumes there.
      auto executor = asio::get_associated_executor(*owner);
      asio::post(executor, [owner, result = std::move(result)]() mutable { std::move(*owner)(std::move(result)); });
    });
  };
  CommandResult result =
      co_await asio::async_initiate<decltype(asio::use_awaitable), void(CommandResult)>(initiation, asio::use_awaitable);
  co_return result;
}

void ServiceConnection::close() {
  asio::post(strand_, [self = shared_from_this()] { self->end(ended_before_answer); });
}

asio::awaitable<void> ServiceConnection::write_queued() {
  auto self = shared_from_this();
  while (!outbox_.empty() && !ended_) {
    // Taken out of the queue before the wait, because end() may clear outbox_ while the write is
    // suspended and the buffer must stay valid.
    std::string line = std::move(outbox_.front());
    outbox_.pop_front();
    try {
      co_await asio::async_write(socket_, asio::buffer(line), asio::use_awaitable);
    } catch (const std::exception&) {
      end(ended_before_answer);
    }
  }
  // Nothing suspends between the loop's last test and this line, so call() cannot queue a line in
  // between that no writer would pick up.
  writing_ = false;
}

asio::awaitable<void> ServiceConnection::read_lines() {
  auto self = shared_from_this();
  asio::streambuf buffer(longest_line);
  while (!ended_) {
    try {
      co_await asio::async_read_until(socket_, buffer, '\n', asio::use_awaitable);
    } catch (const std::exception&) {
      break;  // the service went away, or sent a line no service sends
    }
    // One read may bring in several lines. getline() takes the first, and the rest stay in buffer
    // for the next round.
    std::istream stream(&buffer);
    std::string line;
    std::getline(stream, line);
    handle_line(line);
  }
  end(ended_before_answer);
}

void ServiceConnection::handle_line(const std::string& line) {
  auto read = read_json(line);
  if (!read || !read->is_object()) return;
  Json message = std::move(*read);
  if (auto event = message.find("event"); event != message.end() && event->is_string()) {
    auto name = event->get<std::string>();
    if (name.starts_with("vsp:")) on_event_(name, message.value("payload", Json()));
    return;
  }
  auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) return;
  auto owed = owed_.find(id->get<std::uint64_t>());
  if (owed == owed_.end()) return;
  // Moved out and erased before it is called, so a second answer with the same id finds nothing
  // and is dropped.
  Reply reply = std::move(owed->second);
  owed_.erase(owed);
  // An error that is not a string is passed on as its JSON text. A message with neither "error"
  // nor "ok" counts as success with null.
  if (auto error = message.find("error"); error != message.end()) {
    reply(fail(error->is_string() ? error->get<std::string>() : error->dump()));
  } else {
    reply(message.value("ok", Json()));
  }
}

void ServiceConnection::end(const std::string& reason) {
  // Later calls stop here, which is what lets close(), the reader and the writer each call end()
  // without coordinating.
  if (std::exchange(ended_, true)) return;
  ended_flag_ = true;
  asio::error_code ignored;
  // Closing the socket makes a pending read or write finish with an error, so both coroutines wake
  // up and leave their loops.
  socket_.shutdown(asio::socket_base::shutdown_both, ignored);
  socket_.close(ignored);
  // The replies run from a local map, in id order, with ended_ already set: a reply that issues a
  // new call() gets a failure, not a place in the map being walked.
  auto owed = std::move(owed_);
  owed_.clear();
  outbox_.clear();
  for (auto& [id, reply] : owed) reply(fail(reason));
  if (on_closed_) on_closed_(this);
}

}  // namespace movri

/*
 * Runs one polling thread and one thread per client over a shared Dispatcher. run() waits on the
 * listening socket, the stop pipe and the refused connections; accept_one() either refuses a
 * newcomer or gives it a Client whose thread runs serve_client(). A finishing thread marks itself
 * under mutex_ and wakes the waiters, and run()'s thread alone takes it out of sessions_ and joins
 * it. Events come in through emit() and go to the clients in listening_, which a client leaves
 * before its last output is drained.
 */
#include "app/headless/service.h"

#include "app/headless/client_session.h"
#include "app/headless/line_writer.h"
#include "app/headless/request_line.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <span>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace movri {

namespace {

void log_line(const std::string& text) { std::fprintf(stderr, "movri-vsp-headless: %s\n", text.c_str()); }

}  // namespace

// The connection is declared before the session because the session is built on connection.get(),
// and members are made in declaration order. Ownership is shared, so an emit() in progress can
// still use a client that has just been forgotten.
struct Service::Client {
  Client(std::uint64_t number, UniqueFd fd, pid_t pid, std::chrono::milliseconds line_patience)
      : number(number), pid(pid), connection(std::move(fd)), session(connection.get(), connection.get(), line_patience) {}

  std::string name() const { return "client " + std::to_string(number) + " (pid " + std::to_string(pid) + ")"; }

  const std::uint64_t number;
  const pid_t pid;
  UniqueFd connection;
  ClientSession session;
  std::thread thread;
  std::atomic<bool> finished{false};
};

Service::Service(ControlSocket socket, HostTimes times)
    : socket_(std::move(socket)), times_(times), refused_(times.last_words), refusal_log_(log_line) {
  int ends[2];
  // Nothing reads the pipe, so one byte keeps its read end ready: a stop asked for before run() is
  // still seen. Non-blocking ends keep request_stop() from hanging on a full pipe, where a byte is
  // waiting anyway.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create the stop pipe");
  stop_read_.reset(ends[0]);
  stop_write_.reset(ends[1]);
}

Service::~Service() {
  if (still_at_path(socket_)) ::unlink(socket_.path.c_str());
}

void Service::emit(std::string_view event, const Json& payload) {
  std::vector<std::shared_ptr<Client>> clients;
  {
    std::lock_guard lock(mutex_);
    clients = listening_;
  }
  if (clients.empty()) return;
  LineText text = event_line_text(event, payload);
  for (const auto& client : clients) client->session.output().emit_text(event, text);
}

bool Service::listened() {
  std::lock_guard lock(mutex_);
  return !listening_.empty();
}

void Service::request_stop() {
  char wake = 1;
  [[maybe_unused]] auto ignored = ::write(stop_write_.get(), &wake, 1);
}

void Service::run(Dispatcher& dispatcher) {
  auto next_check = std::chrono::steady_clock::now() + times_.socket_check;
  std::vector<pollfd> watched;
  for (;;) {
    watched = {{socket_.listening.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
    refused_.watch(watched);
    // Rounded up, 0.4 ms left waits 1 ms; rounded down it would poll with 0 and spin until the
    // check is due. A check already overdue is raised to 0, since a negative wait means forever to
    // poll(); for the same reason the -1 of next_timeout_ms() is kept out of std::min.
    auto to_check = std::chrono::ceil<std::chrono::milliseconds>(next_check - std::chrono::steady_clock::now());
    int wait = static_cast<int>(std::max<long>(to_check.count(), 0));
    if (int refusal = refused_.next_timeout_ms(); refusal >= 0) wait = std::min(wait, refusal);
    if (::poll(watched.data(), watched.size(), wait) < 0) {
      if (errno == EINTR) continue;
      log_line(std::string("cannot wait for clients: ") + std::strerror(errno));
      break;
    }
    if (watched[1].revents != 0) break;
    if (watched[0].revents != 0) accept_one(dispatcher);
    refused_.handle(std::span(watched).subspan(2));
    if (auto now = std::chrono::steady_clock::now(); now >= next_check) {
      next_check = now + times_.socket_check;
      refusal_log_.tick(now);
      reap_finished();
      if (!keep_socket()) break;
    }
  }
  end_sessions();
}

// True also when the socket is gone and cannot be made again: connected clients are still served
// and the next check tries once more. The problem's text is logged only when it differs from the
// last, and success clears it, so a later repeat is logged afresh.
bool Service::keep_socket() {
  if (still_at_path(socket_)) return true;
  auto again = open_control_socket(socket_.path, socket_.lock.get());
  if (again) {
    log_line("the socket " + socket_.path.string() + " was removed; it is made again");
    socket_ = std::move(*again);
    socket_problem_.clear();
    return true;
  }
  if (again.error().held_by_another) {
    log_line("another service" + (again.error().other_pid.empty() ? std::string() : " (pid " + again.error().other_pid + ")") +
             " now serves " + socket_.path.string() + "; this one closes its pairs and ends");
    return false;
  }
  if (again.error().text != socket_problem_) {
    socket_problem_ = again.error().text;
    log_line("the socket " + socket_.path.string() + " was removed and cannot be made again (" + socket_problem_ +
             "); trying again every " + duration_text(times_.socket_check));
  }
  return true;
}

void Service::refuse(UniqueFd connection, pid_t pid, const std::string& reason) {
  refused_.refuse(std::move(connection), reason);
  refusal_log_.refused(pid, reason);
}

void Service::accept_one(Dispatcher& dispatcher) {
  UniqueFd connection(::accept4(socket_.listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!connection) return;  // gone before it was taken, or out of descriptors: the next one may do
  uid_t uid = peer_uid(connection.get());
  pid_t pid = peer_pid(connection.get());
  if (uid != ::geteuid()) {
    std::string reason = "this service belongs to uid " + std::to_string(::geteuid()) + "; a process of uid " +
                         (uid == static_cast<uid_t>(-1) ? std::string("unknown") : std::to_string(uid)) +
                         " may not use it";
    refuse(std::move(connection), pid, reason);
    return;
  }
  reap_finished();
  if (sessions_.size() >= most_clients && wait_for_leavers()) reap_finished();
  if (sessions_.size() >= most_clients) {
    std::string reason = "the service already serves " + std::to_string(most_clients) +
                         " clients, the most it takes; try again when one has left";
    refuse(std::move(connection), pid, reason);
    return;
  }
  auto client = std::make_shared<Client>(next_number_++, std::move(connection), pid, times_.line_patience);
  {
    // Listed before its thread starts: were it added afterwards, a very short session could call
    // forget() first and stay in listening_ for good.
    std::lock_guard lock(mutex_);
    listening_.push_back(client);
  }
  sessions_.push_back(client);
  client->thread = std::thread([this, client, &dispatcher] { serve_client(client, dispatcher); });
}

void Service::serve_client(const std::shared_ptr<Client>& client, Dispatcher& dispatcher) {
  SessionEnd end = client->session.serve(dispatcher, times_.patience);
  forget(*client);
  // shutdown() ends the stream but leaves the descriptor open until the Client is destroyed, so
  // run()'s thread can still poll it or shut it down without hitting a reused number.
  if (end == SessionEnd::stopped_reading) {
    log_line(client->name() + " disconnected: it stopped reading, and its answers waited " +
             duration_text(times_.patience) + " past the most a client may leave unread");
    ::shutdown(client->connection.get(), SHUT_RDWR);
  } else {
    if (end == SessionEnd::line_unfinished)
      log_line(client->name() + " disconnected: it left a line unfinished for " + duration_text(times_.line_patience));
    if (!client->session.output().drain(times_.last_words)) {
      log_line(client->name() + " disconnected: it did not read its last answers");
      ::shutdown(client->connection.get(), SHUT_RDWR);
    } else if (end == SessionEnd::line_unfinished) {
      ::shutdown(client->connection.get(), SHUT_WR);  // it reads the reason, then the end
    }
  }
  {
    // The flag and the count change together under mutex_, so reap_finished() finds as many
    // finished sessions as finished_ says and a waiter cannot miss the change.
    std::lock_guard lock(mutex_);
    client->finished = true;
    ++finished_;
  }
  finished_changed_.notify_all();
}

void Service::forget(const Client& client) {
  std::lock_guard lock(mutex_);
  std::erase_if(listening_, [&](const auto& listening) { return listening.get() == &client; });
}

// A client that closed its connection has left, though its session may not
// have seen the end yet (a loaded machine runs that thread later): at the
// limit such sessions are waited for, briefly, rather than counted.
bool Service::wait_for_leavers() {
  // Asks for no events, as poll() reports POLLHUP regardless. With three such clients it waits
  // until three sessions have finished or 200 ms have passed; true means only that it waited, so
  // the caller counts again.
  std::size_t left = 0;
  for (const auto& client : sessions_) {
    pollfd end{client->connection.get(), 0, 0};
    if (::poll(&end, 1, 0) == 1 && (end.revents & POLLHUP)) ++left;
  }
  if (left == 0) return false;
  std::unique_lock lock(mutex_);
  finished_changed_.wait_for(lock, std::chrono::milliseconds(200), [&] { return finished_ >= left; });
  return true;
}

void Service::reap_finished() {
  std::vector<std::shared_ptr<Client>> finished;
  {
    std::lock_guard lock(mutex_);
    if (finished_ == 0) return;
    // With sessions 1, 2 and 3 and only 2 finished, sessions_ keeps 1 and 3 in order and finished_
    // falls from 1 to 0. The join comes after the lock is released, so other sessions can finish
    // meanwhile.
    auto moved = std::stable_partition(sessions_.begin(), sessions_.end(), [](const auto& c) { return !c->finished; });
    finished.assign(std::make_move_iterator(moved), std::make_move_iterator(sessions_.end()));
    sessions_.erase(moved, sessions_.end());
    finished_ -= finished.size();
  }
  for (auto& client : finished) client->thread.join();
}

void Service::end_sessions() {
  // Every session is asked to stop before any is waited for, so they wind down side by side and
  // share one wait.
  for (auto& client : sessions_) client->session.request_stop();
  {
    // Sessions end once their running commands have answered; one whose
    // client does not read is cut off so that the service ends all the same.
    std::unique_lock lock(mutex_);
    auto all_finished = [&] { return finished_ == sessions_.size(); };
    if (!finished_changed_.wait_for(lock, times_.last_words, all_finished)) {
      for (auto& client : sessions_)
        if (!client->finished) ::shutdown(client->connection.get(), SHUT_RDWR);
    }
  }
  // Joined without mutex_, which a session still ending needs for forget() and for marking itself
  // finished; holding it here would deadlock.
  for (auto& client : sessions_) client->thread.join();
  sessions_.clear();
}

}  // namespace movri

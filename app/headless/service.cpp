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
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace movri {

namespace {

// How long a client that is leaving, or that the service leaves, has to read what it is owed.
constexpr std::chrono::milliseconds last_words{2000};

void log_line(const std::string& text) { std::fprintf(stderr, "movri-vsp-headless: %s\n", text.c_str()); }

// One line to a client the service will not serve; never waits for it.
void refuse(int connection, const std::string& reason) {
  std::string line = error_answer(nullptr, reason).dump() + "\n";
  [[maybe_unused]] auto sent = ::send(connection, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

struct Service::Client {
  Client(std::uint64_t number, UniqueFd fd, pid_t pid)
      : number(number), pid(pid), connection(std::move(fd)), session(connection.get(), connection.get()) {}

  std::string name() const { return "client " + std::to_string(number) + " (pid " + std::to_string(pid) + ")"; }

  const std::uint64_t number;
  const pid_t pid;
  UniqueFd connection;
  ClientSession session;
  std::thread thread;
  std::atomic<bool> finished{false};
};

Service::Service(ControlSocket socket) : socket_(std::move(socket)) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create the stop pipe");
  stop_read_.reset(ends[0]);
  stop_write_.reset(ends[1]);
}

Service::~Service() { ::unlink(socket_.path.c_str()); }

void Service::emit(std::string_view event, const Json& payload) {
  std::vector<std::shared_ptr<Client>> clients;
  {
    std::lock_guard lock(mutex_);
    clients = listening_;
  }
  if (clients.empty()) return;
  std::string text = event_line_text(event, payload);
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
  for (;;) {
    pollfd watched[2] = {{socket_.listening.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      log_line(std::string("cannot wait for clients: ") + std::strerror(errno));
      break;
    }
    if (watched[1].revents != 0) break;
    if (watched[0].revents != 0) accept_one(dispatcher);
  }
  end_sessions();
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
    refuse(connection.get(), reason);
    log_line("refused pid " + std::to_string(pid) + ": " + reason);
    return;
  }
  reap_finished();
  if (sessions_.size() >= most_clients) {
    std::string reason = "the service already serves " + std::to_string(most_clients) +
                         " clients, the most it takes; try again when one has left";
    refuse(connection.get(), reason);
    log_line("refused pid " + std::to_string(pid) + ": " + reason);
    return;
  }
  auto client = std::make_shared<Client>(next_number_++, std::move(connection), pid);
  {
    std::lock_guard lock(mutex_);
    listening_.push_back(client);
  }
  sessions_.push_back(client);
  client->thread = std::thread([this, client, &dispatcher] { serve_client(client, dispatcher); });
}

void Service::serve_client(const std::shared_ptr<Client>& client, Dispatcher& dispatcher) {
  SessionEnd end = client->session.serve(dispatcher, patience);
  forget(*client);
  if (end == SessionEnd::stopped_reading) {
    log_line(client->name() + " disconnected: it stopped reading, and its answers waited " +
             std::to_string(patience.count() / 1000) + " s past the most a client may leave unread");
    ::shutdown(client->connection.get(), SHUT_RDWR);
  } else if (!client->session.output().drain(last_words)) {
    log_line(client->name() + " disconnected: it did not read its last answers");
    ::shutdown(client->connection.get(), SHUT_RDWR);
  }
  {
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

void Service::reap_finished() {
  std::vector<std::shared_ptr<Client>> finished;
  {
    std::lock_guard lock(mutex_);
    if (finished_ == 0) return;
    auto moved = std::stable_partition(sessions_.begin(), sessions_.end(), [](const auto& c) { return !c->finished; });
    finished.assign(std::make_move_iterator(moved), std::make_move_iterator(sessions_.end()));
    sessions_.erase(moved, sessions_.end());
    finished_ -= finished.size();
  }
  for (auto& client : finished) client->thread.join();
}

void Service::end_sessions() {
  for (auto& client : sessions_) client->session.request_stop();
  {
    // Sessions end once their running commands have answered; one whose
    // client does not read is cut off so that the service ends all the same.
    std::unique_lock lock(mutex_);
    auto all_finished = [&] { return finished_ == sessions_.size(); };
    if (!finished_changed_.wait_for(lock, last_words, all_finished)) {
      for (auto& client : sessions_)
        if (!client->finished) ::shutdown(client->connection.get(), SHUT_RDWR);
    }
  }
  for (auto& client : sessions_) client->thread.join();
  sessions_.clear();
}

}  // namespace movri

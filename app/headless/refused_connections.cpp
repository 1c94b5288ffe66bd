/*
 * Turns clients away with a reason they can still read. refuse() sends one error line, ends the
 * sending side and keeps the connection for a while, because closing it with unread input can give
 * the client a reset instead of the answer. The owner's poll loop then calls watch(),
 * next_timeout_ms() and handle() in turn, until the client closes or its time is up.
 */
#include "app/headless/refused_connections.h"

#include "app/headless/request_line.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace movri {

namespace {

// Reads what is there without waiting; false once the client has closed its end (or it failed).
bool read_away(int connection) {
  char discarded[16384];
  // Takes at most 4 times 16384 bytes, 65536 in all, so one busy client cannot hold the loop.
  for (int round = 0; round < 4; ++round) {
    ssize_t n = ::recv(connection, discarded, sizeof discarded, MSG_DONTWAIT);
    if (n > 0) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
  return true;  // a client that keeps sending waits for the next round, or its time
}

}  // namespace

void RefusedConnections::refuse(UniqueFd connection, const std::string& reason) {
  std::string line = error_answer(nullptr, reason).dump() + "\n";
  [[maybe_unused]] auto sent = ::send(connection.get(), line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(connection.get(), SHUT_WR);
  // With no room left the connection gets a single read and closes on return, without the
  // lingering time.
  if (kept_.size() >= most_kept) {
    read_away(connection.get());
    return;
  }
  kept_.push_back({std::move(connection), std::chrono::steady_clock::now() + linger_});
}

void RefusedConnections::watch(std::vector<pollfd>& watched) const {
  for (const auto& kept : kept_) watched.push_back({kept.connection.get(), POLLIN, 0});
}

void RefusedConnections::handle(std::span<const pollfd> ready) {
  auto now = std::chrono::steady_clock::now();
  std::vector<bool> done(kept_.size(), false);
  // Entries pair up by index, so ready must keep the order watch() added them in.
  for (std::size_t i = 0; i < kept_.size() && i < ready.size(); ++i) {
    if (ready[i].revents != 0 && !read_away(kept_[i].connection.get())) done[i] = true;
    if (now >= kept_[i].until) done[i] = true;
  }
  std::size_t i = 0;
  std::erase_if(kept_, [&](const Kept&) { return done[i++]; });
}

int RefusedConnections::next_timeout_ms() const {
  if (kept_.empty()) return -1;
  auto first = std::min_element(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return a.until < b.until; });
  auto left = std::chrono::ceil<std::chrono::milliseconds>(first->until - std::chrono::steady_clock::now());
  // Held at 0 or above, because a negative timeout makes poll() wait without limit, as the -1 for
  // an empty list intends.
  return static_cast<int>(std::max<long>(left.count(), 0));
}

}  // namespace movri

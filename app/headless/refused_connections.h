#pragma once
// Clients the service will not serve: each gets one line saying why, then an
// orderly end. Closing a connection whose request is still unread would make
// the client see "Connection reset by peer" instead of the line, so each is
// shut for writing and kept a moment to read (and throw away) what the client
// sends, until it closes its end or its moment is up. Nothing here waits: the
// service's loop polls these connections beside its socket.

#include "base/unique_fd.h"

#include <chrono>
#include <cstddef>
#include <poll.h>
#include <span>
#include <string>
#include <vector>

namespace movri {

class RefusedConnections {
 public:
  // Beyond this many kept at once, a refused connection is closed at once.
  static constexpr std::size_t most_kept = 64;

  explicit RefusedConnections(std::chrono::milliseconds linger) : linger_(linger) {}

  void refuse(UniqueFd connection, const std::string& reason);

  // Appends one entry per connection kept, to poll for reading.
  void watch(std::vector<pollfd>& watched) const;
  // After the poll: reads what arrived, closes those the client closed and
  // those whose moment is up. ready: the entries watch() appended, in order.
  void handle(std::span<const pollfd> ready);
  // Milliseconds until the first moment is up; -1 when none is kept.
  int next_timeout_ms() const;

 private:
  struct Kept {
    UniqueFd connection;
    std::chrono::steady_clock::time_point until;
  };

  std::chrono::milliseconds linger_;
  std::vector<Kept> kept_;
};

}  // namespace movri

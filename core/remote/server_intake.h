#pragma once
// What a remote pair's server sent that the link's program has not been
// given yet, and whether the server may be read at all. No I/O: the
// connection asks next() before each read of the socket and hands over what
// it decoded.
//
// What comes before the connection has settled is held, and thrown away if
// the connection goes (ser2net with its port busy says "Port already in use"
// and closes: that is not data for the program); once it settles the held
// bytes go first. Memory stays bounded whatever the server does: while
// 64 KiB are held, or 64 KiB wait to be sent to the server (answers to a
// flood of telnet requests), the server is not read.

#include <cstddef>
#include <span>
#include <string>

namespace movri {

class ServerIntake {
 public:
  static constexpr std::size_t most_held = 64 * 1024;
  static constexpr std::size_t most_unsent = 64 * 1024;

  enum class Next {
    give_held,  // give() what was held before the connection settled
    wait,       // there is no socket to read
    hold_off,   // too much waits, for the program or for the server: read later
    read,       // read the socket
  };
  // settled: the connection counts as made; attached: a socket is there to
  // read; unsent: what waits to be written to the server.
  Next next(bool settled, bool attached, std::size_t unsent) const;
  // The server is left unread because it takes nothing: how long it may
  // go on so is watched.
  static bool server_stalls(std::size_t unsent) { return unsent >= most_unsent; }

  // Data decoded from the server: held while the connection has not
  // settled (true), or left for the program at once (false).
  bool hold_unless(bool settled, std::span<const char> data);
  // As much of the held data as fits, oldest first; how much that was.
  std::size_t give(std::span<char> into);
  // The connection went before it settled: what it sent is not for the program.
  void clear() { held_.clear(); }
  std::size_t held() const { return held_.size(); }

 private:
  std::string held_;
};

}  // namespace movri

#pragma once
// How long a remote pair's connection waits before it gives up on a try or
// counts it as made, pauses before the next, and how often it looks at the
// line settings. The defaults are the product's; tests pass shorter
// ones so that they need not sit them out. The texts the user reads name the
// product's figures.

#include <chrono>
#include <memory>

namespace movri {

class RemoteClock;

struct RemoteTimes {
  // The most a try may take to look up the host, to connect, and to hear the server's telnet answer.
  std::chrono::milliseconds attempt_limit{5000};
  // The pause after a lost connection, doubled after each try up to the last.
  std::chrono::milliseconds first_backoff{1000};
  std::chrono::milliseconds last_backoff{30000};
  // The pause starts over at the first once a connection has stayed up this long.
  std::chrono::milliseconds stays_up{10000};
  // A connection counts as made once the server has kept it this long.
  std::chrono::milliseconds settling{500};
  // How often the local program's line settings are looked at when no data goes out.
  std::chrono::milliseconds settings_look{1000};
  // How long the server may take nothing while as much as may wait for it waits.
  std::chrono::milliseconds longest_stall{5000};
  // What the pauses are measured by and waited on; none: the system's steady clock.
  std::shared_ptr<RemoteClock> clock;
};

}  // namespace movri

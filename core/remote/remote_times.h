#pragma once
// How long a remote pair's connection waits before it gives up on a try, and
// pauses before the next. The defaults are the product's; tests pass shorter
// ones so that they need not sit them out. The texts the user reads name the
// product's figures.

#include <chrono>

namespace movri {

struct RemoteTimes {
  // The most a try may take to look up the host, to connect, and to hear the server's telnet answer.
  std::chrono::milliseconds attempt_limit{5000};
  // The pause after a lost connection, doubled after each try up to the last.
  std::chrono::milliseconds first_backoff{1000};
  std::chrono::milliseconds last_backoff{30000};
  // The pause starts over at the first once a connection has stayed up this long.
  std::chrono::milliseconds stays_up{10000};
  // How long the server may take nothing while as much as may wait for it waits.
  std::chrono::milliseconds longest_stall{5000};
};

}  // namespace movri

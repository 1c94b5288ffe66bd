#pragma once
// How long the headless host waits on its clients, and how often the service
// checks its socket. The defaults are the product's; tests shorten them all at
// once with MOVRI_VSP_TEST_TIMEOUT_MS (read once, at start) so that they need
// not wait them out.

#include <chrono>
#include <string>

namespace movri {

struct HostTimes {
  // A client that leaves the most answers it may owe unread for this long is disconnected.
  std::chrono::milliseconds patience{10000};
  // A client that begins a line and does not end it within this is disconnected.
  std::chrono::milliseconds line_patience{10000};
  // How long a client that is leaving, or that the host leaves, has to read what it is owed.
  std::chrono::milliseconds last_words{2000};
  // How often the service makes sure its socket is still where clients look for it.
  std::chrono::milliseconds socket_check{1000};
};

// The defaults, or every one of them MOVRI_VSP_TEST_TIMEOUT_MS milliseconds when that is a positive number.
HostTimes host_times_from_environment();

// "10 s", or "300 ms" for a time that is no whole number of seconds.
std::string duration_text(std::chrono::milliseconds duration);

}  // namespace movri

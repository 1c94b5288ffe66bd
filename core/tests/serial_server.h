#pragma once
// A remote serial port for the tests: a pseudo-terminal the test owns as the
// device, served on loopback by a real ser2net process the test starts,
// kills and starts again.

#include "core/unique_fd.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace movri::testing {

// The device: ser2net opens the slave by its path; the test reads and writes
// the master (raw, blocking) and reads the settings ser2net gave the device.
struct DevicePty {
  DevicePty();
  UniqueFd master;
  UniqueFd slave;  // held so the master never reports a hangup between ser2net's opens
  std::string path;
};

// A TCP port on 127.0.0.1 that nothing listens on (taken and let go at once).
std::uint16_t free_loopback_port();

class Ser2net {
 public:
  // accepter: "telnet(rfc2217),tcp" or "tcp". Starts serving at once.
  Ser2net(const std::filesystem::path& folder, std::string_view accepter, const std::string& device);
  ~Ser2net() { kill(); }

  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // Starts ser2net and waits until it accepts connections; throws if it does not.
  void start();
  // SIGKILL: the server goes away without a word, as a crashed or unplugged one does.
  void kill();

  std::uint16_t port() const { return port_; }

 private:
  std::filesystem::path config_;
  std::filesystem::path pid_file_;
  std::uint16_t port_;
  pid_t pid_ = -1;
};

}  // namespace movri::testing

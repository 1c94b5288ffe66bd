#pragma once
// A remote serial port for the tests: a pseudo-terminal the test owns as the
// device, served on loopback by a real server process (ser2net, or pyserial's
// RFC 2217 port manager) that the test starts, kills and starts again.

#include "base/unique_fd.h"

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

// Listens on 127.0.0.1 and never says a word: the kernel completes
// connections, as long as its queue of backlog + 1 has room.
struct SilentServer {
  explicit SilentServer(std::uint16_t wanted = 0, int backlog = 16);
  UniqueFd accept();
  UniqueFd socket;
  std::uint16_t port = 0;
};

enum class ServerKind {
  ser2net_rfc2217,   // ser2net, accepter telnet(rfc2217),tcp
  ser2net_tcp,       // ser2net, accepter tcp (raw)
  pyserial_rfc2217,  // pyserial's PortManager (core/tests/pyserial_rfc2217_server.py)
  // The same with a device that takes no rate above 115200: asked for more,
  // the server keeps its rate and answers that.
  pyserial_rfc2217_up_to_115200,
};

class SerialServer {
 public:
  // Writes what the server needs into folder and starts serving at once.
  SerialServer(ServerKind kind, const std::filesystem::path& folder, const std::string& device);
  ~SerialServer() { kill(); }

  SerialServer(const SerialServer&) = delete;
  SerialServer& operator=(const SerialServer&) = delete;

  // Starts the server and waits until it accepts connections; throws if it does not.
  void start();
  // SIGKILL: the server goes away without a word, as a crashed or unplugged one does.
  void kill();

  std::uint16_t port() const { return port_; }
  // Our address for it: rfc2217://127.0.0.1:PORT or tcp://127.0.0.1:PORT.
  std::string address() const;

 private:
  bool pyserial() const {
    return kind_ == ServerKind::pyserial_rfc2217 || kind_ == ServerKind::pyserial_rfc2217_up_to_115200;
  }

  ServerKind kind_;
  std::filesystem::path folder_;
  std::string device_;
  std::uint16_t port_;
  pid_t pid_ = -1;
};

}  // namespace movri::testing

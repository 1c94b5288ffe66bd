#pragma once
// What a remote pair's connection shows the other threads: whether it is up,
// why not, when it tries again, the server's modem state and what its port
// took, and the bytes thrown away while it was down. The connection's thread
// writes it; any thread takes a copy. Each change says whether it changed
// anything, so listeners are told only of real changes.

#include "core/remote/telnet_codec.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace movri {

class ConnectionReport {
 public:
  struct Published {
    bool connected = false;
    std::optional<std::string> detail;
    std::optional<std::chrono::steady_clock::time_point> retry_at;
    std::uint64_t discarded_bytes = 0;
    std::optional<std::uint8_t> modem;  // the line bits of the server's last NOTIFY-MODEMSTATE
    // Of the current connection: the settings last sent to the server, and
    // what its answers say its port took; none before either happened.
    std::optional<ComPortSettings> asked;
    std::optional<ComPortSettings> confirmed;
    // Of the current connection: how many answers the server gave about the break.
    std::uint32_t break_answers = 0;
  };

  Published published() const;

  void set_link(bool connected, std::optional<std::string> detail,
                std::optional<std::chrono::steady_clock::time_point> retry_at);
  // A try is under way: no next try is due.
  void trying();
  // Whether the modem state was another before.
  bool set_modem(std::optional<std::uint8_t> modem);
  void set_port(std::optional<ComPortSettings> asked, std::optional<ComPortSettings> confirmed,
                std::uint32_t break_answers);
  void discarded(std::uint64_t bytes) { discarded_.fetch_add(bytes, std::memory_order_relaxed); }

 private:
  mutable std::mutex mutex_;
  Published published_;
  std::atomic<std::uint64_t> discarded_{0};
};

}  // namespace movri

#pragma once
// A pseudo-terminal's master in packet mode (TIOCPKT), read as a source of
// data: each read of the master starts with a status byte, which this layer
// strips. A status other than data (a flush the program made, a change of
// flow control) carries no bytes; it is handed to the owner's function and
// the master is read on. Without packet mode the master is read as it is.

#include "core/bridge/endpoint.h"

#include <cstdint>
#include <functional>

namespace movri {

class PacketSource final : public Endpoint {
 public:
  using Status = std::function<void(std::uint8_t)>;
  PacketSource(int master, bool packet_mode, Status status)
      : fd_(master), master_(master), packet_mode_(packet_mode), status_(std::move(status)) {}

  IoOutcome read(std::span<char> into) override;
  IoOutcome write(std::span<const char> bytes) override { return master_.write(bytes); }
  // Another master takes the place of this one (a hang-up), in the same mode.
  void set_fd(int master) {
    fd_ = master;
    master_.set_fd(master);
  }

 private:
  int fd_;
  FdEndpoint master_;
  bool packet_mode_;
  Status status_;
};

}  // namespace movri

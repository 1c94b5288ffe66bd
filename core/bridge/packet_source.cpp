#include "core/bridge/packet_source.h"

#include <algorithm>

#include <sys/ioctl.h>

namespace movri {

IoOutcome PacketSource::read(std::span<char> into) {
  if (!packet_mode_) return master_.read(into);
  std::span<char> packet = std::span<char>(packet_).first(std::min(packet_.size(), into.size() + 1));
  for (;;) {
    auto [got, error] = master_.read(packet);
    if (got <= 0) return {got, error};
    auto status = static_cast<std::uint8_t>(packet.front());
    if (status == TIOCPKT_DATA) {
      std::copy_n(packet.data() + 1, got - 1, into.data());
      return {got - 1, 0};
    }
    // A status comes alone; the data, if any, is the next read's.
    status_(status);
  }
}

}  // namespace movri

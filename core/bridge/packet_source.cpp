#include "core/bridge/packet_source.h"

#include <cerrno>

#include <sys/ioctl.h>
#include <sys/uio.h>

namespace movri {

// The status byte and the data are read apart (readv), so the data lands
// where the copy task wants it, uncopied.
IoOutcome PacketSource::read(std::span<char> into) {
  if (!packet_mode_) return master_.read(into);
  for (;;) {
    std::uint8_t status = 0;
    iovec parts[2] = {{&status, 1}, {into.data(), into.size()}};
    ssize_t got;
    do got = ::readv(fd_, parts, 2);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return {got, got < 0 ? errno : 0};
    if (status == TIOCPKT_DATA) return {got - 1, 0};
    // A status comes alone; the data, if any, is the next read's.
    status_(status);
  }
}

}  // namespace movri

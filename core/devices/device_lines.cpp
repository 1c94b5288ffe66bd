/*
 * Turns the wanted line states into separate set and clear ioctls, stopping at the first refusal
 * and wording it from errno.
 */
#include "core/devices/device_lines.h"

#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>

namespace movri {

namespace {

std::optional<std::string> refused(const char* call) {
  return std::string("the device has no modem lines (") + call + ": " + std::strerror(errno) +
         "): the link's DTR, RTS and break do not reach it, and its CTS, DSR, DCD and RI read as off";
}

}  // namespace

std::optional<std::string> set_device_outputs(int device, const DeviceOutputs& outputs) {
  int raised = (outputs.dtr ? TIOCM_DTR : 0) | (outputs.rts ? TIOCM_RTS : 0);
  // With DTR on and RTS off, raised is TIOCM_DTR and dropped is TIOCM_RTS; no other modem bit is
  // touched.
  int dropped = (TIOCM_DTR | TIOCM_RTS) & ~raised;
  // A later refusal leaves the lines already changed as they are.
  if (raised != 0 && ::ioctl(device, TIOCMBIS, &raised) != 0) return refused("TIOCMBIS");
  if (dropped != 0 && ::ioctl(device, TIOCMBIC, &dropped) != 0) return refused("TIOCMBIC");
  if (::ioctl(device, outputs.brk ? TIOCSBRK : TIOCCBRK) != 0) return refused(outputs.brk ? "TIOCSBRK" : "TIOCCBRK");
  return std::nullopt;
}

std::optional<int> read_device_modem_bits(int device) {
  int bits = 0;
  if (::ioctl(device, TIOCMGET, &bits) != 0) return std::nullopt;
  return bits;
}

}  // namespace movri

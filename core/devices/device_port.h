#pragma once
// Opening a local serial device (/dev/ttyUSB0, a /dev/serial/by-id name) for
// a device pair: without making it the process's controlling terminal,
// non-blocking, closed in programs this process starts, and, unless it is
// shared, exclusively (TIOCEXCL: a second program opening it gets EBUSY).
// Each way an open commonly fails has its own message in the user's terms.

#include "base/result.h"
#include "base/unique_fd.h"
#include "core/vsp_error.h"

#include <string>

namespace movri {

struct DeviceOpenOptions {
  bool shared = false;  // leave the device open to other programs (no TIOCEXCL)
};

// The device in raw mode, ignoring its modem control lines (CLOCAL), so that
// reads and writes do not wait for carrier. On failure nothing stays open.
Result<UniqueFd, VspError> open_device_port(const std::string& path, DeviceOpenOptions options = {});

// Gives up the exclusive use open_device_port took (the terminal keeps it
// while any program has the device open), then closes the device.
void close_device_port(UniqueFd& device, DeviceOpenOptions options = {});

// Why the user may not open path (errno EACCES or EPERM): names the dialout
// group and whether the user is in it.
std::string permission_advice(const std::string& path);

}  // namespace movri

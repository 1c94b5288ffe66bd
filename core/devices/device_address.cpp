/*
 * Accepts a device path by its first character alone; whether anything exists there is not looked
 * at.
 */
#include "core/devices/device_address.h"

namespace movri {

Status<> check_device_address(const std::string& path) {
  if (path.empty() || path.front() != '/')
    return fail("a device pair needs the absolute path of its device, such as /dev/ttyUSB0 or a name in "
                "/dev/serial/by-id: " + path);
  return Unit{};
}

}  // namespace movri

#pragma once
// The address of a device pair: the device's absolute path. A relative one
// would depend on where the service happened to start.

#include "base/result.h"

#include <string>

namespace movri {

// Fails with what to give instead.
Status<> check_device_address(const std::string& path);

}  // namespace movri

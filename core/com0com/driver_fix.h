#pragma once
// Health, repair and installation of the com0com driver. Without the driver
// (every platform but Windows) these are fixed answers that touch nothing.

#include "base/result.h"
#include "core/records.h"
#include "core/vsp_error.h"

#include <string>
#include <vector>

namespace movri {

// No Secure Boot reading, no devices, no problem, no signature block.
DriverHealth driver_health();
// Always the provider-unavailable error here.
Result<DriverHealth, VspError> fix_driver();
// Always the plain text "com0com 仅支持 Windows 平台" here (no error prefix).
Result<std::vector<ProviderStatus>> install_driver();

}  // namespace movri

/*
 * Answers each driver request with a constant: a default-constructed health record, or a failure
 * built from the shared Windows-only text.
 */
#include "core/com0com/driver_fix.h"

#include "core/com0com/com0com.h"

namespace movri {

DriverHealth driver_health() { return DriverHealth{}; }

Result<DriverHealth, VspError> fix_driver() {
  return Failure{provider_unavailable(std::string(com0com_windows_only))};
}

Result<std::vector<ProviderStatus>> install_driver() { return fail(std::string(com0com_windows_only)); }

}  // namespace movri

/*
 * Builds the PTY, remote and device providers, sharing one bridge pool and one line listener among
 * them; the order of the add calls becomes the rank that sorts their pairs.
 */
#include "core/pair_providers.h"

#include "core/devices/device_provider.h"
#include "core/pty/pty_provider.h"
#include "core/remote/remote_provider.h"

namespace movri {

void register_pair_providers(ProviderRegistry& registry, const ProviderNeeds& needs) {
  registry.add(std::make_unique<PtyProvider>(needs.bridges, needs.lines_changed));
  registry.add(
      std::make_unique<RemoteProvider>(needs.bridges, needs.remote_changed, needs.remote_times, needs.lines_changed));
  registry.add(std::make_unique<DeviceProvider>(needs.bridges, DeviceTimes{}, DeviceOpenOptions{}, needs.lines_changed));
}

}  // namespace movri

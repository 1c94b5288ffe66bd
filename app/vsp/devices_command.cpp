// vsp_devices: the machine's serial ports from /sys and /dev, none of them
// opened. MOVRI_VSP_TEST_DEVICE_ROOT, for tests only, names a folder whose
// sys/ and dev/ stand for them, so that a test shows each kind of port on
// any machine.

#include "app/vsp/devices_command.h"

#include "core/devices/device_listing.h"

#include <cstdlib>

namespace movri {

namespace {

DeviceRoots device_roots() {
  const char* root = std::getenv("MOVRI_VSP_TEST_DEVICE_ROOT");
  if (root == nullptr || *root == '\0') return {};
  std::filesystem::path folder = root;
  return {folder / "sys", folder / "dev"};
}

asio::awaitable<CommandResult> vsp_devices(Json, CommandContext) {
  auto devices = list_serial_devices(device_roots());
  co_return answer(std::move(devices));
}

}  // namespace

void register_devices_command(CommandTable& table) { table.add_task("vsp_devices", vsp_devices); }

}  // namespace movri

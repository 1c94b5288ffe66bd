/*
 * Vets a definition's address and name, then builds the device pair on the shared bridges from the
 * name and link claimed for it.
 */
#include "core/devices/device_provider.h"

#include "core/devices/device_address.h"

namespace movri {

ProviderStatus DeviceProvider::status() const {
  return ProviderStatus{ProviderKind::device, true,
                        "本地串口设备: 程序打开本地链接,字节经桥接到设备(拔出后保留链接,插回自动重开,随进程退出消失)"};
}

Result<std::optional<std::string>, VspError> DeviceProvider::wanted_name(const PairDefinition& definition) const {
  // A missing address is checked as an empty string, so both get the same answer.
  if (auto checked = check_device_address(definition.address.value_or("")); !checked)
    return Failure{parse_error(checked.error())};
  const auto& name = definition.name;
  // The name is the link's own file name, so "." and ".." would name folders.
  if (name && (*name == "." || *name == "..")) return Failure{parse_error("非法端口对名称: " + *name)};
  if (name && name->empty()) return std::optional<std::string>();
  return name;
}

Result<std::unique_ptr<Pair>, VspError> DeviceProvider::create(const PairDefinition& definition, ClaimedName claimed) {
  // link_names gives one name per pair, so links[0] is the whole claim; it moves into the pair.
  auto pair = create_device_pair(bridges_, std::move(claimed.name), std::move(claimed.links[0]),
                                 definition.address.value_or(""), options_, times_, lines_changed_);
  if (!pair) return Failure{pair.error()};
  return std::unique_ptr<Pair>(std::move(*pair));
}

}  // namespace movri

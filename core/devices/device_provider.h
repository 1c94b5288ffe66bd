#pragma once
// The kind of pair whose side A is a link here and whose side B is a local
// serial device (DevicePair): id "device-" and the name, one link (NAME),
// the device's absolute path as the definition's address. Opening a device takes
// no time worth mentioning, so a pair is made under the table's lock.

#include "core/bridge/bridge_pool.h"
#include "core/change_listener.h"
#include "core/devices/device_pair.h"
#include "core/devices/device_port.h"
#include "core/pairs/pair_provider.h"

#include <memory>

namespace movri {

class DeviceProvider : public PairProvider {
 public:
  // bridges must outlive the provider's pairs; times: how often each pair
  // looks at its link's settings and at a gone device's path; options: how
  // its devices are opened (a shared one is left open to other programs);
  // lines_changed is told of each change of a pair's modem lines.
  explicit DeviceProvider(BridgePool& bridges, const DeviceTimes& times = {}, DeviceOpenOptions options = {},
                          std::shared_ptr<ChangeListener> lines_changed = nullptr)
      : bridges_(bridges), times_(times), options_(options), lines_changed_(std::move(lines_changed)) {}

  ProviderKind kind() const override { return ProviderKind::device; }
  std::string_view id_prefix() const override { return device_id_prefix; }
  ProviderStatus status() const override;
  std::vector<std::string> link_names(const std::string& name) const override { return {name}; }
  // The address must be an absolute path (a /dev/serial/by-id name stays
  // one, so the same device is found again after it is plugged back in);
  // "." and ".." are refused; an empty name asks for an automatic one.
  Result<std::optional<std::string>, VspError> wanted_name(const PairDefinition& definition) const override;
  Result<std::unique_ptr<Pair>, VspError> create(const PairDefinition& definition, ClaimedName claimed) override;

 private:
  BridgePool& bridges_;
  const DeviceTimes times_;
  const DeviceOpenOptions options_;
  std::shared_ptr<ChangeListener> lines_changed_;
};

}  // namespace movri

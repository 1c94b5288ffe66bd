#pragma once
// The device provider's table of live device pairs, keyed by pair name,
// behind one plain lock. Each pair has one link, named after the pair, in
// the link folder that the other providers share. Opening a device takes
// no time worth mentioning, so a creation holds the lock from the name's
// choice to the insertion.

#include "base/result.h"
#include "core/bridge/bridge_pool.h"
#include "core/devices/device_pair.h"
#include "core/devices/device_status.h"
#include "core/pair_name.h"
#include "core/pty/serial_state.h"
#include "core/records.h"
#include "core/vsp_error.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace movri {

class DeviceProvider {
 public:
  // bridges must outlive the provider; times: how often each pair looks at
  // its link's settings and at a gone device's path.
  explicit DeviceProvider(BridgePool& bridges, const DeviceTimes& times = {}) : bridges_(bridges), times_(times) {}
  ~DeviceProvider() { close_all(); }

  DeviceProvider(const DeviceProvider&) = delete;
  DeviceProvider& operator=(const DeviceProvider&) = delete;

  // name: the wanted one; none or empty for the first free vsp<N>. device:
  // the device's absolute path (a /dev/serial/by-id name stays one, so the
  // same device is found again after it is plugged back in).
  // taken_elsewhere: names whose link another provider already has.
  Result<PairRecord, VspError> create_pair(const std::optional<std::string>& name, const std::string& device,
                                           const NameInUse& taken_elsewhere, DeviceOpenOptions options = {});
  // False when no pair has that name.
  bool remove_pair(std::string_view name);
  // One per pair, in name order.
  std::vector<PairRecord> records() const;
  std::vector<DeviceStatus> device_statuses() const;
  std::vector<SerialState> serial_states() const;
  // The pair's state after the switch; nothing when no pair has that name.
  std::optional<SerialState> set_pacing(std::string_view name, bool on);
  // See DevicePair::send; gone when no pair has that name.
  SendOutcome send(std::string_view name, TrafficDirection dir, std::string bytes);
  // See DevicePair::set_faults and faults; nothing when no pair has that name.
  std::optional<Json> set_faults(std::string_view name, TrafficDirection dir, const std::optional<FaultPlan>& plan);
  // One per pair, in name order.
  std::vector<Json> faults() const;
  // The traffic monitor of the pair of that name; nullptr when there is none.
  std::shared_ptr<TrafficMonitor> monitor(std::string_view name) const;
  // Every pair's id and monitor, in name order.
  std::vector<std::pair<std::string, std::shared_ptr<TrafficMonitor>>> monitors() const;
  // The names of the pairs' links in the link folder.
  std::set<std::string> link_names() const;
  // Closes every pair while holding the lock.
  void close_all();

 private:
  BridgePool& bridges_;
  const DeviceTimes times_;
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<DevicePair>> pairs_;
};

}  // namespace movri

#include "core/devices/device_provider.h"

#include "core/pty/claimed_name.h"
#include "core/pty/link_folder.h"

namespace movri {

Result<PairRecord, VspError> DeviceProvider::create_pair(const std::optional<std::string>& name,
                                                         const std::string& device, const NameInUse& taken_elsewhere,
                                                         DeviceOpenOptions options) {
  // A relative path would depend on where the service happened to start.
  if (device.empty() || device.front() != '/')
    return Failure{parse_error("a device pair needs the absolute path of its device, such as /dev/ttyUSB0 or a name "
                               "in /dev/serial/by-id: " + device)};
  // The name is the link's own file name, so "." and ".." would name folders.
  if (name && (*name == "." || *name == "..")) return Failure{parse_error("非法端口对名称: " + *name)};
  std::optional<std::string> wanted = name && name->empty() ? std::nullopt : name;

  std::lock_guard lock(mutex_);
  auto chosen = claim_pair_name(
      link_folder(), wanted,
      [&](std::string_view candidate) { return pairs_.contains(std::string(candidate)) || taken_elsewhere(candidate); },
      [](const std::string& pair_name) { return std::vector<std::string>{pair_name}; });
  if (!chosen) return Failure{chosen.error()};
  auto pair = create_device_pair(bridges_, chosen->name, std::move(chosen->links[0]), device, options, times_);
  if (!pair) return Failure{pair.error()};
  PairRecord record = (*pair)->record();
  pairs_.emplace(std::move(chosen->name), std::move(*pair));
  return record;
}

bool DeviceProvider::remove_pair(std::string_view name) {
  std::lock_guard lock(mutex_);
  return pairs_.erase(std::string(name)) == 1;
}

std::vector<PairRecord> DeviceProvider::records() const {
  std::lock_guard lock(mutex_);
  std::vector<PairRecord> records;
  for (const auto& [name, pair] : pairs_) records.push_back(pair->record());
  return records;
}

std::vector<DeviceStatus> DeviceProvider::device_statuses() const {
  std::lock_guard lock(mutex_);
  std::vector<DeviceStatus> statuses;
  for (const auto& [name, pair] : pairs_) statuses.push_back(pair->device_status());
  return statuses;
}

std::vector<SerialState> DeviceProvider::serial_states() const {
  std::lock_guard lock(mutex_);
  std::vector<SerialState> states;
  for (const auto& [name, pair] : pairs_) states.push_back(pair->serial_state());
  return states;
}

std::optional<SerialState> DeviceProvider::set_pacing(std::string_view name, bool on) {
  std::lock_guard lock(mutex_);
  auto found = pairs_.find(std::string(name));
  if (found == pairs_.end()) return std::nullopt;
  found->second->set_pacing(on);
  return found->second->serial_state();
}

std::optional<Json> DeviceProvider::set_faults(std::string_view name, TrafficDirection dir,
                                              const std::optional<FaultPlan>& plan) {
  std::lock_guard lock(mutex_);
  auto found = pairs_.find(std::string(name));
  if (found == pairs_.end()) return std::nullopt;
  found->second->set_faults(dir, plan);
  return found->second->faults();
}

std::vector<Json> DeviceProvider::faults() const {
  std::lock_guard lock(mutex_);
  std::vector<Json> all;
  for (const auto& [name, pair] : pairs_) all.push_back(pair->faults());
  return all;
}

SendOutcome DeviceProvider::send(std::string_view name, TrafficDirection dir, std::string bytes) {
  std::lock_guard lock(mutex_);  // held until the bridge thread answers: the pair cannot go meanwhile
  auto found = pairs_.find(std::string(name));
  if (found == pairs_.end()) return SendOutcome::gone;
  return found->second->send(dir, std::move(bytes));
}

std::shared_ptr<TrafficMonitor> DeviceProvider::monitor(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto found = pairs_.find(std::string(name));
  return found == pairs_.end() ? nullptr : found->second->monitor();
}

std::vector<std::pair<std::string, std::shared_ptr<TrafficMonitor>>> DeviceProvider::monitors() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::shared_ptr<TrafficMonitor>>> monitors;
  for (const auto& [name, pair] : pairs_) monitors.emplace_back(std::string(device_id_prefix) + name, pair->monitor());
  return monitors;
}

std::set<std::string> DeviceProvider::link_names() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> names;
  for (const auto& [name, pair] : pairs_) names.insert(name);
  return names;
}

void DeviceProvider::close_all() {
  std::lock_guard lock(mutex_);
  pairs_.clear();
}

}  // namespace movri

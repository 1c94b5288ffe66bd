#include "core/pty/pty_provider.h"

#include "core/pty/claimed_name.h"
#include "core/pty/link_folder.h"

namespace movri {

Result<PairRecord, VspError> PtyProvider::create_pair(const std::optional<std::string>& name,
                                                      const NameInUse& taken_elsewhere) {
  std::lock_guard lock(mutex_);
  auto chosen = claim_pair_name(
      link_folder(), name,
      [&](std::string_view candidate) { return pairs_.contains(std::string(candidate)) || taken_elsewhere(candidate); },
      [](const std::string& pair_name) { return std::vector<std::string>{pair_name + "-a", pair_name + "-b"}; });
  if (!chosen) return Failure{chosen.error()};
  auto pair = create_pty_pair(bridges_, chosen->name, std::move(chosen->links[0]), std::move(chosen->links[1]),
                              lines_changed_);
  if (!pair) return Failure{pair.error()};
  PairRecord record = (*pair)->record();
  pairs_.emplace(std::move(chosen->name), std::move(*pair));
  return record;
}

bool PtyProvider::remove_pair(std::string_view name) {
  std::lock_guard lock(mutex_);
  // Erasing closes the pair: quick (nothing waits for the bridge thread).
  return pairs_.erase(std::string(name)) == 1;
}

std::vector<PairRecord> PtyProvider::records() const {
  std::lock_guard lock(mutex_);
  std::vector<PairRecord> records;
  records.reserve(pairs_.size());
  for (const auto& [name, pair] : pairs_) records.push_back(pair->record());
  return records;
}

std::shared_ptr<TrafficMonitor> PtyProvider::monitor(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto found = pairs_.find(std::string(name));
  return found == pairs_.end() ? nullptr : found->second->monitor();
}

std::vector<std::pair<std::string, std::shared_ptr<TrafficMonitor>>> PtyProvider::monitors() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::shared_ptr<TrafficMonitor>>> monitors;
  monitors.reserve(pairs_.size());
  for (const auto& [name, pair] : pairs_) monitors.emplace_back(std::string(pty_id_prefix) + name, pair->monitor());
  return monitors;
}

std::vector<SerialState> PtyProvider::serial_states() const {
  std::lock_guard lock(mutex_);
  std::vector<SerialState> states;
  states.reserve(pairs_.size());
  for (const auto& [name, pair] : pairs_) states.push_back(pair->serial_state());
  return states;
}

std::optional<SerialState> PtyProvider::set_pacing(std::string_view name, bool on) {
  std::lock_guard lock(mutex_);
  auto found = pairs_.find(std::string(name));
  if (found == pairs_.end()) return std::nullopt;
  found->second->set_pacing(on);
  return found->second->serial_state();
}

SendOutcome PtyProvider::send(std::string_view name, TrafficDirection dir, std::string bytes) {
  std::lock_guard lock(mutex_);  // held until the bridge thread answers: the pair cannot go meanwhile
  auto found = pairs_.find(std::string(name));
  if (found == pairs_.end()) return SendOutcome::gone;
  return found->second->send(dir, std::move(bytes));
}

std::vector<PairLineAccess> PtyProvider::line_access() {
  std::lock_guard lock(mutex_);
  std::vector<PairLineAccess> access;
  for (const auto& [name, pair] : pairs_) access.push_back(pair->line_access());
  return access;
}

std::vector<std::pair<std::string, ModemLines>> PtyProvider::lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, ModemLines>> all;
  for (const auto& [name, pair] : pairs_) all.emplace_back(std::string(pty_id_prefix) + name, pair->modem_lines());
  return all;
}

bool PtyProvider::with_lines(std::string_view name, const std::function<void(PairLineAccess&)>& use) {
  std::lock_guard lock(mutex_);
  auto found = pairs_.find(std::string(name));
  if (found == pairs_.end()) return false;
  PairLineAccess access = found->second->line_access();
  use(access);
  return true;
}

std::set<std::string> PtyProvider::link_names() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> names;
  for (const auto& [name, pair] : pairs_) {
    names.insert(name + "-a");
    names.insert(name + "-b");
  }
  return names;
}

void PtyProvider::close_all() {
  std::lock_guard lock(mutex_);
  for (auto& [name, pair] : pairs_) pair.reset();
  pairs_.clear();
}

}  // namespace movri

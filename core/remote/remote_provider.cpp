#include "core/remote/remote_provider.h"

#include "core/pty/claimed_name.h"
#include "core/pty/link_folder.h"

namespace movri {

RemoteProvider::RemoteProvider(BridgePool& bridges, std::shared_ptr<ChangeListener> listener,
                               const RemoteTimes& times, std::shared_ptr<ChangeListener> lines_changed)
    : bridges_(bridges), listener_(std::move(listener)), times_(times), lines_changed_(std::move(lines_changed)) {}

Result<PairRecord, VspError> RemoteProvider::create_pair(const std::optional<std::string>& name,
                                                         const std::string& address,
                                                         const NameInUse& taken_elsewhere,
                                                         bool wait_for_connection) {
  // The name is the link's own file name, so "." and ".." would name folders.
  if (name && (*name == "." || *name == "..")) return Failure{parse_error("非法端口对名称: " + *name)};
  // An empty name asks for an automatic one, as no name does.
  std::optional<std::string> wanted = name && name->empty() ? std::nullopt : name;
  std::string chosen;
  std::optional<LinkClaim> link;
  {
    std::lock_guard lock(mutex_);
    auto free = claim_pair_name(
        link_folder(), wanted,
        [&](std::string_view candidate) {
          std::string key(candidate);
          return pairs_.contains(key) || reserved_.contains(key) || taken_elsewhere(candidate);
        },
        [](const std::string& pair_name) { return std::vector<std::string>{pair_name}; });
    if (!free) return Failure{free.error()};
    chosen = free->name;
    link.emplace(std::move(free->links[0]));
    reserved_.insert(chosen);
  }
  auto pair = create_remote_pair(bridges_, chosen, std::move(*link), address, listener_, wait_for_connection, times_,
                                 lines_changed_);
  std::optional<PairRecord> record;
  {
    std::lock_guard lock(mutex_);
    reserved_.erase(chosen);
    if (pair) {
      record = (*pair)->record();
      pairs_.emplace(chosen, std::move(*pair));
    }
  }
  if (!record) return Failure{pair.error()};
  listener_->notify();
  return *record;
}

bool RemoteProvider::remove_pair(std::string_view name) {
  bool removed;
  {
    std::lock_guard lock(mutex_);
    // Erasing closes the pair: quick (the bridge thread closes the connection).
    removed = pairs_.erase(std::string(name)) == 1;
  }
  if (removed) listener_->notify();
  return removed;
}

std::vector<PairRecord> RemoteProvider::records() const {
  std::lock_guard lock(mutex_);
  std::vector<PairRecord> records;
  records.reserve(pairs_.size());
  for (const auto& [name, pair] : pairs_) records.push_back(pair->record());
  return records;
}

std::vector<std::pair<std::string, ModemLines>> RemoteProvider::lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, ModemLines>> all;
  for (const auto& [name, pair] : pairs_) all.emplace_back(std::string(remote_id_prefix) + name, pair->modem_lines());
  return all;
}

std::vector<RemoteState> RemoteProvider::states() const {
  std::lock_guard lock(mutex_);
  std::vector<RemoteState> states;
  states.reserve(pairs_.size());
  for (const auto& [name, pair] : pairs_) states.push_back(pair->state());
  return states;
}

std::vector<SerialState> RemoteProvider::serial_states() const {
  std::lock_guard lock(mutex_);
  std::vector<SerialState> states;
  states.reserve(pairs_.size());
  for (const auto& [name, pair] : pairs_) states.push_back(pair->serial_state());
  return states;
}

std::optional<RemoteState> RemoteProvider::retry_now(std::string_view name) {
  std::shared_ptr<RemoteConnection> connection;
  {
    std::lock_guard lock(mutex_);
    auto found = pairs_.find(std::string(name));
    if (found == pairs_.end()) return std::nullopt;
    connection = found->second->connection();
  }
  // Without the lock: the bridge thread may tell the listener, which reads the states.
  connection->retry_now();
  std::lock_guard lock(mutex_);
  auto found = pairs_.find(std::string(name));
  if (found == pairs_.end()) return std::nullopt;
  return found->second->state();
}

bool RemoteProvider::with_lines(std::string_view name, const std::function<void(PairLineAccess&)>& use) {
  std::lock_guard lock(mutex_);
  auto found = pairs_.find(std::string(name));
  if (found == pairs_.end()) return false;
  PairLineAccess access = found->second->line_access();
  use(access);
  return true;
}

SendOutcome RemoteProvider::send_to_local(std::string_view name, std::string bytes) {
  std::lock_guard lock(mutex_);  // held until the bridge thread answers: the pair cannot go meanwhile
  auto found = pairs_.find(std::string(name));
  if (found == pairs_.end()) return SendOutcome::gone;
  return found->second->send_to_local(std::move(bytes));
}

SendOutcome RemoteProvider::send_to_server(std::string_view name, std::string bytes) {
  std::lock_guard lock(mutex_);
  auto found = pairs_.find(std::string(name));
  if (found == pairs_.end()) return SendOutcome::gone;
  return found->second->send_to_server(std::move(bytes));
}

std::shared_ptr<TrafficMonitor> RemoteProvider::monitor(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto found = pairs_.find(std::string(name));
  return found == pairs_.end() ? nullptr : found->second->monitor();
}

std::vector<std::pair<std::string, std::shared_ptr<TrafficMonitor>>> RemoteProvider::monitors() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::shared_ptr<TrafficMonitor>>> monitors;
  monitors.reserve(pairs_.size());
  for (const auto& [name, pair] : pairs_) monitors.emplace_back(std::string(remote_id_prefix) + name, pair->monitor());
  return monitors;
}

std::set<std::string> RemoteProvider::link_names() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> names = reserved_;
  for (const auto& [name, pair] : pairs_) names.insert(name);
  return names;
}

void RemoteProvider::close_all() {
  bool any;
  {
    std::lock_guard lock(mutex_);
    any = !pairs_.empty();
    pairs_.clear();
  }
  if (any) listener_->notify();
}

}  // namespace movri

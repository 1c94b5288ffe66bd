#include "core/manager.h"

#include "core/com0com/com0com.h"
#include "core/pty/link_folder.h"

namespace movri {

PairManager::PairManager(const RemoteTimes& remote_times)
    : remote_(bridges_, remote_listener_, remote_times, lines_listener_) {
  stale_links_.once(link_folder());
}

PairManager::~PairManager() {
  close_all_pairs();
  std::lock_guard lock(com0com_mutex_);
  com0com_records_.clear();
}

std::vector<ProviderStatus> PairManager::status() const {
  return {ProviderStatus{ProviderKind::pty, true, "openpty 伪终端(进程内转发,随进程退出消失)"},
          ProviderStatus{ProviderKind::rfc2217, true,
                         "远程串口: 本地链接经 RFC 2217 或 TCP 连到网络上的串口服务器(断线自动重连,随进程退出消失)"}};
}

void PairManager::refresh_com0com_records() {
  auto fresh = com0com_pairs();
  std::lock_guard lock(com0com_mutex_);
  com0com_records_ = std::move(fresh);
}

std::vector<PairRecord> PairManager::list_pairs() {
  refresh_com0com_records();
  std::vector<PairRecord> pairs = cached_com0com_records();
  std::vector<PairRecord> pty = pty_records();
  pairs.insert(pairs.end(), std::make_move_iterator(pty.begin()), std::make_move_iterator(pty.end()));
  std::vector<PairRecord> remote = remote_records();
  pairs.insert(pairs.end(), std::make_move_iterator(remote.begin()), std::make_move_iterator(remote.end()));
  return pairs;
}

std::vector<PairRecord> PairManager::cached_com0com_records() const {
  std::lock_guard lock(com0com_mutex_);
  return com0com_records_;
}

std::vector<PairRecord> PairManager::pty_records() const { return pty_.records(); }

std::vector<SerialState> PairManager::serial_states() const {
  std::vector<SerialState> states = pty_.serial_states();
  std::vector<SerialState> remote = remote_.serial_states();
  states.insert(states.end(), std::make_move_iterator(remote.begin()), std::make_move_iterator(remote.end()));
  return states;
}

Result<SerialState, VspError> PairManager::set_pacing(std::string_view id, bool on) {
  std::optional<SerialState> state;
  if (id.starts_with(pty_id_prefix)) state = pty_.set_pacing(id.substr(pty_id_prefix.size()), on);
  if (!state) return Failure{pair_not_found(std::string(id))};
  return std::move(*state);
}
Status<VspError> PairManager::with_pair_lines(std::string_view id,
                                              const std::function<void(PairLineAccess&)>& use) {
  if (id.starts_with(pty_id_prefix) && pty_.with_lines(id.substr(pty_id_prefix.size()), use)) return Unit{};
  if (id.starts_with(remote_id_prefix) && remote_.with_lines(id.substr(remote_id_prefix.size()), use)) return Unit{};
  return Failure{pair_not_found(std::string(id))};
}

std::vector<PairRecord> PairManager::remote_records() const { return remote_.records(); }

std::vector<std::pair<std::string, ModemLines>> PairManager::pair_lines() const {
  auto all = pty_.lines();
  auto remote = remote_.lines();
  all.insert(all.end(), std::make_move_iterator(remote.begin()), std::make_move_iterator(remote.end()));
  return all;
}

std::vector<RemoteState> PairManager::remote_state() const { return remote_.states(); }

Result<RemoteState, VspError> PairManager::remote_retry(std::string_view id) {
  std::optional<RemoteState> state;
  if (id.starts_with(remote_id_prefix)) state = remote_.retry_now(id.substr(remote_id_prefix.size()));
  if (!state) return Failure{pair_not_found(std::string(id))};
  return std::move(*state);
}

void PairManager::set_monitor_listener(std::function<void()> listener) { monitor_listener_.set(std::move(listener)); }

void PairManager::set_remote_listener(std::function<void()> listener) { remote_listener_->set(std::move(listener)); }

void PairManager::set_lines_listener(std::function<void()> listener) { lines_listener_->set(std::move(listener)); }

Result<PairRecord, VspError> PairManager::create_pair(const CreatePairRequest& request) {
  if (request.provider == ProviderKind::com0com) {
    // The driver decides; the requested names are not looked at.
    auto created = com0com_create_pair(request.port_a, request.port_b);
    if (created) refresh_com0com_records();
    return created;
  }

  stale_links_.once(link_folder());
  // Each provider's link names are read on their own, so no two table locks are held together.
  if (request.provider == ProviderKind::rfc2217) {
    std::set<std::string> pty_links = pty_.link_names();
    return remote_.create_pair(request.name, request.port_b.value_or(""),
                               [&](std::string_view name) { return pty_links.contains(std::string(name)); },
                               request.wait_for_connection);
  }
  std::set<std::string> remote_links = remote_.link_names();
  // The port names are the driver's business only.
  return pty_.create_pair(request.name, [&](std::string_view name) {
    std::string base(name);
    return remote_links.contains(base + "-a") || remote_links.contains(base + "-b");
  });
}

Status<VspError> PairManager::remove_pair(std::string_view id) {
  if (id.starts_with(com0com_id_prefix)) {
    auto number = parse_com0com_id(id);
    if (!number) return Failure{pair_not_found(std::string(id))};
    return com0com_remove_pair(*number);
  }
  if (id.starts_with(remote_id_prefix)) {
    if (!remote_.remove_pair(id.substr(remote_id_prefix.size()))) return Failure{pair_not_found(std::string(id))};
    return Unit{};
  }
  if (id.starts_with(pty_id_prefix)) {
    if (!pty_.remove_pair(id.substr(pty_id_prefix.size()))) return Failure{pair_not_found(std::string(id))};
    return Unit{};
  }
  return Failure{pair_not_found(std::string(id))};
}

Status<VspError> PairManager::apply_com0com_params(std::uint32_t number, const PortParams& port_a,
                                                   const PortParams& port_b) {
  auto applied = com0com_apply_params(number, port_a, port_b);
  if (!applied) return applied;
  list_pairs();
  return Unit{};
}

void PairManager::close_all_pairs() {
  pty_.close_all();
  remote_.close_all();
}

Status<> PairManager::send(std::string_view id, TrafficDirection dir, std::string bytes) {
  if (bytes.size() > max_send_bytes)
    return fail("cannot send " + std::to_string(bytes.size()) + " bytes at once: at most " +
                std::to_string(max_send_bytes) + " bytes per send");
  SendOutcome outcome = SendOutcome::gone;
  bool to_server = false;
  if (id.starts_with(pty_id_prefix)) {
    outcome = pty_.send(id.substr(pty_id_prefix.size()), dir, std::move(bytes));
  } else if (id.starts_with(remote_id_prefix)) {
    // A remote pair's side A is the local program, side B the server.
    auto name = id.substr(remote_id_prefix.size());
    to_server = dir == TrafficDirection::a_to_b;
    outcome = to_server ? remote_.send_to_server(name, std::move(bytes)) : remote_.send_to_local(name, std::move(bytes));
  }
  switch (outcome) {
    case SendOutcome::queued: return Unit{};
    case SendOutcome::gone: return fail(pair_not_found(std::string(id)).text());
    case SendOutcome::backlog_full: break;
  }
  std::string side = dir == TrafficDirection::a_to_b ? "B" : "A";
  std::string taker = to_server ? "the server" : "the program at side " + side;
  return fail("cannot send to " + std::string(id) + ": the " + std::to_string(most_waiting_sent_bytes >> 20) +
              " MiB sent before still waits for " + taker + " to take it; send again once it reads");
}

Result<std::shared_ptr<TrafficMonitor>> PairManager::find_monitor(std::string_view id) const {
  std::shared_ptr<TrafficMonitor> monitor;
  if (id.starts_with(pty_id_prefix)) monitor = pty_.monitor(id.substr(pty_id_prefix.size()));
  if (id.starts_with(remote_id_prefix)) monitor = remote_.monitor(id.substr(remote_id_prefix.size()));
  if (!monitor) return fail(pair_not_found(std::string(id)).text());
  return monitor;
}

Result<MonitorStatus> PairManager::monitor_start(std::string_view id, std::size_t capacity) {
  auto monitor = find_monitor(id);
  if (!monitor) return Failure{monitor.error()};
  auto state = (*monitor)->start(capacity);
  if (!state) return Failure{state.error()};
  monitor_listener_.notify();
  return MonitorStatus{std::string(id), *state};
}

Result<MonitorStatus> PairManager::monitor_hold(std::string_view id) {
  auto monitor = find_monitor(id);
  if (!monitor) return Failure{monitor.error()};
  auto state = (*monitor)->hold();
  if (!state) return fail("the traffic monitor of " + std::string(id) + " is off");
  return MonitorStatus{std::string(id), *state, false};
}

Status<> PairManager::monitor_stop(std::string_view id) {
  auto monitor = find_monitor(id);
  if (!monitor) return Failure{monitor.error()};
  (*monitor)->stop();
  return Unit{};
}

std::vector<MonitorStatus> PairManager::monitor_status() const {
  std::vector<MonitorStatus> statuses;
  auto add = [&](auto monitors) {
    for (auto& [id, monitor] : monitors)
      if (auto state = monitor->state()) statuses.push_back({std::move(id), *state, monitor->on()});
  };
  add(pty_.monitors());
  add(remote_.monitors());
  return statuses;
}

Result<MonitorSlice> PairManager::monitor_read(std::string_view id, std::optional<std::uint64_t> from,
                                               std::size_t max_bytes) const {
  auto monitor = find_monitor(id);
  if (!monitor) return Failure{monitor.error()};
  auto slice = (*monitor)->read(from, max_bytes);
  if (!slice) return fail("the traffic monitor of " + std::string(id) + " is off");
  return MonitorSlice{std::string(id), std::move(*slice)};
}

Result<MonitorSlice> PairManager::monitor_read_newest(std::string_view id, std::optional<std::uint64_t> from,
                                                      std::size_t max_bytes) const {
  auto monitor = find_monitor(id);
  if (!monitor) return Failure{monitor.error()};
  auto slice = (*monitor)->read_newest(from, max_bytes);
  if (!slice) return fail("the traffic monitor of " + std::string(id) + " is off");
  return MonitorSlice{std::string(id), std::move(*slice)};
}

}  // namespace movri

/*
 * Carries out the commands on pairs, by id or over all of them. Most methods pass a lambda to
 * table_.with_pair or table_.each and copy the result out, so that it can be used after the
 * table's lock is let go. A result still empty after the lambda means that no pair answered, which
 * usually becomes pair_not_found. com0com pairs are created and removed through the driver
 * instead, and are listed from a cache of records under com0com_mutex_. Monitors are taken out as
 * shared pointers and used without the table's lock.
 */
#include "core/manager.h"

#include "core/com0com/com0com.h"
#include "core/pair_providers.h"
#include "core/pty/link_folder.h"

namespace movri {

PairManager::PairManager(const RemoteTimes& remote_times) {
  register_pair_providers(table_.providers(), ProviderNeeds{bridges_, lines_listener_, remote_listener_, remote_times});
  stale_links_.once(link_folder());
}

PairManager::~PairManager() {
  // Closed before com0com_mutex_ is taken, so that closing never runs under that lock.
  close_all_pairs();
  std::lock_guard lock(com0com_mutex_);
  com0com_records_.clear();
}

std::vector<ProviderStatus> PairManager::status() const { return table_.providers().status(); }

void PairManager::refresh_com0com_records() {
  // The driver is asked before the lock is taken: readers of the cache wait only for the move, not
  // for the query.
  auto fresh = com0com_pairs();
  std::lock_guard lock(com0com_mutex_);
  com0com_records_ = std::move(fresh);
}

std::vector<PairRecord> PairManager::list_pairs() {
  refresh_com0com_records();
  return records();
}

// Answers com0com pairs as the last refresh left them, then the table's pairs; list_pairs is the
// one that asks the driver first.
std::vector<PairRecord> PairManager::records() const {
  std::vector<PairRecord> pairs;
  {
    // This scope ends before the table is walked, so the two locks are not held together.
    std::lock_guard lock(com0com_mutex_);
    pairs = com0com_records_;
  }
  table_.each([&](const Pair& pair) { pairs.push_back(pair.record()); });
  return pairs;
}

std::vector<PairSnapshot> PairManager::snapshot() const {
  std::vector<PairSnapshot> pairs;
  table_.each([&](const Pair& pair) {
    PairDefinition definition = pair.definition();
    // The taps are added to the definition here so that make_pair can share them again from it;
    // any side other than "b" becomes a.
    for (const TapRecord& tap : pair.taps())
      definition.taps.push_back(TapDefinition{tap.id, tap.side == "b" ? LineSide::b : LineSide::a, tap.read_only});
    pairs.push_back(PairSnapshot{pair.record(), pair.serial_state(), pair.remote_state(), pair.modem_lines(),
                                 std::move(definition), pair.device_status()});
  });
  return pairs;
}

// Looks at the table only: the cached com0com records are not searched.
std::vector<PairRecord> PairManager::records_of(ProviderKind kind) const {
  std::vector<PairRecord> records;
  table_.each([&](const Pair& pair) {
    if (auto record = pair.record(); record.provider == kind) records.push_back(std::move(record));
  });
  return records;
}

std::vector<SerialState> PairManager::serial_states() const {
  std::vector<SerialState> states;
  table_.each([&](const Pair& pair) { states.push_back(pair.serial_state()); });
  return states;
}

Result<SerialState, VspError> PairManager::set_pacing(std::string_view id, bool on) {
  std::optional<SerialState> state;
  table_.with_pair(id, [&](Pair& pair) {
    // state stays empty both for an unknown id and when the pair declines pacing, so the caller
    // gets pair_not_found for either.
    if (pair.set_pacing(on)) state = pair.serial_state();
  });
  if (!state) return Failure{pair_not_found(std::string(id))};
  return std::move(*state);
}

Result<Json, VspError> PairManager::set_faults(std::string_view id, TrafficDirection dir,
                                              const std::optional<FaultPlan>& plan) {
  std::optional<Json> faults;
  std::optional<FaultRefusal> refused;
  table_.with_pair(id, [&](Pair& pair) {
    // The refusal is asked for and the plan set in one with_pair call, so no other holder of the
    // table's lock comes between. Without a plan there is nothing to refuse, and set_faults gets
    // the empty optional.
    if (plan) refused = pair.fault_refusal(dir, *plan);
    if (!refused && pair.set_faults(dir, plan)) faults = pair.faults();
  });
  // A refusal is answered first, because it leaves faults empty too and would otherwise read as an
  // unknown pair.
  if (refused) return Failure{VspError{VspError::Kind::Command, refused->fault + ": " + refused->reason}};
  if (!faults) return Failure{pair_not_found(std::string(id))};
  return std::move(*faults);
}

std::optional<FaultRefusal> PairManager::fault_refusal(std::string_view id, TrafficDirection dir,
                                                       const FaultPlan& plan) const {
  // Stays empty for an unknown id as well, so an empty answer does not prove that the pair exists.
  std::optional<FaultRefusal> refused;
  table_.with_pair(id, [&](const Pair& pair) { refused = pair.fault_refusal(dir, plan); });
  return refused;
}

std::optional<std::string> PairManager::serving_refusal(std::string_view id, LineSide side) const {
  std::optional<std::string> refused;
  table_.with_pair(id, [&](const Pair& pair) { refused = pair.serving_refusal(side); });
  return refused;
}

std::vector<Json> PairManager::faults() const {
  std::vector<Json> all;
  table_.each([&](const Pair& pair) {
    if (auto faults = pair.faults()) all.push_back(std::move(*faults));
  });
  return all;
}

Status<VspError> PairManager::with_pair_lines(std::string_view id,
                                              const std::function<void(PairLineAccess&)>& use) {
  bool found = table_.with_pair(id, [&](Pair& pair) {
    // use gets a struct built for this call: what it assigns to the fields is dropped afterwards,
    // while changes made through lines or forwarder reach the shared objects. It runs inside
    // with_pair, so it should be brief.
    PairLineAccess access = pair.line_access();
    use(access);
  });
  if (!found) return Failure{pair_not_found(std::string(id))};
  return Unit{};
}

std::vector<PairLineAccess> PairManager::pty_line_access() {
  std::vector<PairLineAccess> access;
  table_.each([&](Pair& pair) {
    PairLineAccess lines = pair.line_access();
    // A descriptor of -1 means no slave, so a pair with slaves {5, -1} is left out: both sides
    // must have one.
    if (lines.slaves[0] >= 0 && lines.slaves[1] >= 0) access.push_back(std::move(lines));
  });
  return access;
}

std::vector<std::pair<std::string, ModemLines>> PairManager::pair_lines() const {
  std::vector<std::pair<std::string, ModemLines>> all;
  table_.each([&](const Pair& pair) { all.emplace_back(pair.record().id, pair.modem_lines()); });
  return all;
}

std::vector<RemoteState> PairManager::remote_state() const {
  std::vector<RemoteState> states;
  table_.each([&](const Pair& pair) {
    if (auto state = pair.remote_state()) states.push_back(std::move(*state));
  });
  return states;
}

Result<RemoteState, VspError> PairManager::remote_retry(std::string_view id) {
  // Works in three steps: copy the retry function out under the lock, call it without the lock,
  // then look the pair up again for its state. An empty function, from an unknown id or a pair
  // with nothing to retry, ends it at the first step.
  std::function<void()> retry;
  table_.with_pair(id, [&](Pair& pair) { retry = pair.retry(); });
  if (!retry) return Failure{pair_not_found(std::string(id))};
  // Without the lock: the bridge thread may tell the listener, which reads the states.
  retry();
  std::optional<RemoteState> state;
  table_.with_pair(id, [&](Pair& pair) { state = pair.remote_state(); });
  // The pair may have been removed while retry() ran, so the second lookup can fail although the
  // first one succeeded.
  if (!state) return Failure{pair_not_found(std::string(id))};
  return std::move(*state);
}

void PairManager::set_monitor_listener(std::function<void()> listener) { monitor_listener_.set(std::move(listener)); }

// The constructor handed this object to the providers through a pointer, so a listener set later
// is still the one they reach.
void PairManager::set_remote_listener(std::function<void()> listener) { remote_listener_->set(std::move(listener)); }

void PairManager::set_lines_listener(std::function<void()> listener) { lines_listener_->set(std::move(listener)); }

Result<PairRecord, VspError> PairManager::create_pair(const CreatePairRequest& request) {
  if (request.provider == ProviderKind::com0com) {
    // The driver decides; the requested names are not looked at.
    auto created = com0com_create_pair(request.port_a, request.port_b);
    // The cache is renewed only on success, so that records() shows the new pair without asking
    // the driver.
    if (created) refresh_com0com_records();
    return created;
  }
  stale_links_.once(link_folder());
  return table_.create(request.definition(), link_folder());
}

bool PairManager::creation_may_wait(ProviderKind kind) const {
  auto found = table_.providers().find(kind);
  // A kind without a registered provider answers false.
  return found && found->provider->creation_may_wait();
}

// Builds a pair from a whole definition: the table makes it first, since pacing, monitor and taps
// all look it up by made->id. An error from a later step does not mean that there is no pair, as
// nothing here removes it again.
Result<PairRecord> PairManager::make_pair(const PairDefinition& definition) {
  stale_links_.once(link_folder());
  auto made = table_.create(definition, link_folder());
  if (!made) return fail(made.error().text());
  if (definition.pacing) {
    if (auto paced = set_pacing(made->id, true); !paced) return fail(paced.error().text());
  }
  if (definition.monitor_capacity) {
    if (auto monitored = monitor_start(made->id, *definition.monitor_capacity); !monitored) return fail(monitored.error());
  }
  // A tap that cannot be made leaves the pair running and the other taps made.
  std::optional<std::string> failure;
  // Only the first failure is kept: if the second and third of three taps fail, the error names
  // the second, and the first stays shared.
  for (const TapDefinition& tap : definition.taps) {
    auto shared = share_as(made->id, tap.id, tap.side, tap.read_only);
    if (!shared && !failure) failure = "its tap " + tap.id + " was not made again: " + shared.error().text();
  }
  if (failure) return fail(*failure);
  return *made;
}

Status<VspError> PairManager::remove_pair(std::string_view id) {
  // The prefix alone decides who removes the pair: such an id never reaches the table, and one
  // whose number does not parse is answered as not found.
  if (id.starts_with(com0com_id_prefix)) {
    auto number = parse_com0com_id(id);
    if (!number) return Failure{pair_not_found(std::string(id))};
    return com0com_remove_pair(*number);
  }
  if (!table_.remove(id)) return Failure{pair_not_found(std::string(id))};
  return Unit{};
}

Status<VspError> PairManager::apply_com0com_params(std::uint32_t number, const PortParams& port_a,
                                                   const PortParams& port_b) {
  auto applied = com0com_apply_params(number, port_a, port_b);
  if (!applied) return applied;
  // Called for its refresh of the cached records; the list it returns is dropped.
  list_pairs();
  return Unit{};
}

void PairManager::close_all_pairs() { table_.close_all(); }

Status<> PairManager::send(std::string_view id, TrafficDirection dir, std::string bytes) {
  // Checked before the table is locked; exactly max_send_bytes still passes.
  if (bytes.size() > max_send_bytes)
    return fail("cannot send " + std::to_string(bytes.size()) + " bytes at once: at most " +
                std::to_string(max_send_bytes) + " bytes per send");
  // Starts as gone, so an unknown id, for which the lambda does not run, ends in the not-found
  // answer.
  SendOutcome outcome = SendOutcome::gone;
  std::string taker;
  // Under the table's lock until the bridge thread answers: the pair cannot go meanwhile.
  table_.with_pair(id, [&](Pair& pair) {
    outcome = pair.send(dir, std::move(bytes));
    // The receiver's name is fetched while the pair is still held, for the message built after the
    // lock is let go.
    if (outcome == SendOutcome::backlog_full) taker = pair.receiver(dir);
  });
  switch (outcome) {
    case SendOutcome::queued: return Unit{};
    case SendOutcome::gone: return fail(pair_not_found(std::string(id)).text());
    case SendOutcome::backlog_full: break;
  }
  // The shift by 20 turns bytes into whole MiB: 4194304 gives 4, and a remainder would be dropped.
  return fail("cannot send to " + std::string(id) + ": the " + std::to_string(most_waiting_sent_bytes >> 20) +
              " MiB sent before still waits for " + taker + " to take it; send again once it reads");
}

// The shared pointer keeps the monitor alive after the lookup, so callers can start, read or stop
// it even if the pair is removed meanwhile.
Result<std::shared_ptr<TrafficMonitor>> PairManager::find_monitor(std::string_view id) const {
  std::shared_ptr<TrafficMonitor> monitor;
  table_.with_pair(id, [&](const Pair& pair) { monitor = pair.monitor(); });
  if (!monitor) return fail(pair_not_found(std::string(id)).text());
  return monitor;
}

Result<MonitorStatus> PairManager::monitor_start(std::string_view id, std::size_t capacity) {
  auto monitor = find_monitor(id);
  if (!monitor) return Failure{monitor.error()};
  auto state = (*monitor)->start(capacity);
  if (!state) return Failure{state.error()};
  // Reached only when the start succeeded; a refused start tells nobody.
  monitor_listener_.notify();
  return MonitorStatus{std::string(id), *state};
}

Result<MonitorStatus> PairManager::monitor_hold(std::string_view id) {
  auto monitor = find_monitor(id);
  if (!monitor) return Failure{monitor.error()};
  auto state = (*monitor)->hold();
  if (!state) return fail("the traffic monitor of " + std::string(id) + " is off");
  // The false fills the field that monitor_status takes from monitor->on().
  return MonitorStatus{std::string(id), *state, false};
}

// Succeeds for any pair that is found, whether or not its monitor was running; only an unknown id
// fails.
Status<> PairManager::monitor_stop(std::string_view id) {
  auto monitor = find_monitor(id);
  if (!monitor) return Failure{monitor.error()};
  (*monitor)->stop();
  return Unit{};
}

std::vector<MonitorStatus> PairManager::monitor_status() const {
  std::vector<std::pair<std::string, std::shared_ptr<TrafficMonitor>>> monitors;
  table_.each([&](const Pair& pair) { monitors.emplace_back(pair.record().id, pair.monitor()); });
  // Each monitor is read after the table's lock is let go: it has a lock of its own.
  std::vector<MonitorStatus> statuses;
  // A monitor without a state is left out, so the list can be shorter than the number of pairs.
  for (auto& [id, monitor] : monitors)
    if (auto state = monitor->state()) statuses.push_back({std::move(id), *state, monitor->on()});
  return statuses;
}

Result<MonitorSlice> PairManager::monitor_read(std::string_view id, std::optional<std::uint64_t> from,
                                               std::size_t max_bytes) const {
  auto monitor = find_monitor(id);
  if (!monitor) return Failure{monitor.error()};
  auto slice = (*monitor)->read(from, max_bytes);
  // An empty slice result means the monitor is off, which is kept apart from the unknown id
  // answered above.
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

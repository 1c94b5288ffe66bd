#include "core/manager.h"

#include "core/com0com.h"

namespace movri {

namespace {

constexpr std::string_view pty_id_prefix = "pty-";

}  // namespace

PairManager::~PairManager() {
  close_all_pairs();
  std::lock_guard lock(com0com_mutex_);
  com0com_records_.clear();
}

std::vector<ProviderStatus> PairManager::status() const {
  return {ProviderStatus{ProviderKind::pty, true, "openpty 伪终端(进程内转发,随进程退出消失)"}};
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
  return pairs;
}

std::vector<PairRecord> PairManager::cached_com0com_records() const {
  std::lock_guard lock(com0com_mutex_);
  return com0com_records_;
}

std::vector<PairRecord> PairManager::pty_records() const { return pty_.records(); }

std::vector<SerialState> PairManager::serial_states() const { return pty_.serial_states(); }

Result<SerialState, VspError> PairManager::set_pacing(std::string_view id, bool on) {
  std::optional<SerialState> state;
  if (id.starts_with(pty_id_prefix)) state = pty_.set_pacing(id.substr(pty_id_prefix.size()), on);
  if (!state) return Failure{pair_not_found(std::string(id))};
  return std::move(*state);
}

Result<PairRecord, VspError> PairManager::create_pair(const CreatePairRequest& request) {
  if (request.provider == ProviderKind::com0com) {
    // The driver decides; the requested names are not looked at.
    auto created = com0com_create_pair(request.port_a, request.port_b);
    if (created) refresh_com0com_records();
    return created;
  }

  return pty_.create_pair(request.name);  // the port names are the driver's business only
}

Status<VspError> PairManager::remove_pair(std::string_view id) {
  if (id.starts_with(com0com_id_prefix)) {
    auto number = parse_com0com_id(id);
    if (!number) return Failure{pair_not_found(std::string(id))};
    return com0com_remove_pair(*number);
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

void PairManager::close_all_pairs() { pty_.close_all(); }

}  // namespace movri

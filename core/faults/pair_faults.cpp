/*
 * Holds at most one filter per direction and hands it to the bridge through the caller's install
 * function. The mutex guards the two pointers alone: each method copies or swaps them under it,
 * then installs or reads counts after letting go, so the callback never runs with the lock held.
 */
#include "core/faults/pair_faults.h"

namespace movri {

namespace {

// Both filters_ and receivers_ are indexed this way, and install_all() and to_json() rely on
// a_to_b being 0.
std::size_t index_of(TrafficDirection dir) { return dir == TrafficDirection::a_to_b ? 0 : 1; }

Json direction_json(const std::shared_ptr<FaultFilter>& filter) {
  if (!filter) return nullptr;
  Json json = to_json(filter->plan());
  FaultCounts counts = filter->counts();
  json["counts"] = Json{{"chunks", counts.chunks},   {"dropped", counts.dropped},
                        {"flipped", counts.flipped}, {"noise", counts.noise},
                        {"noise_bursts", counts.noise_bursts}, {"stalls", counts.stalls},
                        {"delayed", counts.delayed}, {"hangups", counts.hangups},
                        {"hangup_lost", counts.hangup_lost}, {"parity", counts.parity},
                        {"framing", counts.framing}};
  return json;
}

}  // namespace

void PairFaults::set(TrafficDirection dir, const std::optional<FaultPlan>& plan, const Install& install) {
  // A new filter is made even for an unchanged plan, which is what restarts the draws and the
  // counts.
  auto filter = plan ? std::make_shared<FaultFilter>(*plan, monitor_, dir, receivers_[index_of(dir)]) : nullptr;
  {
    std::lock_guard lock(mutex_);
    filters_[index_of(dir)] = filter;
  }
  install(dir, std::move(filter));
}

void PairFaults::install_all(const Install& install) const {
  std::array<std::shared_ptr<FaultFilter>, 2> filters;
  {
    std::lock_guard lock(mutex_);
    filters = filters_;
  }
  // A null filter is passed on as well, so a direction without faults is told so.
  install(TrafficDirection::a_to_b, filters[0]);
  install(TrafficDirection::b_to_a, filters[1]);
}

bool PairFaults::any() const {
  std::lock_guard lock(mutex_);
  return filters_[0] || filters_[1];
}

Json PairFaults::to_json(const std::string& id) const {
  std::array<std::shared_ptr<FaultFilter>, 2> filters;
  {
    std::lock_guard lock(mutex_);
    filters = filters_;
  }
  Json json = Json::object();
  json["id"] = id;
  json["a_to_b"] = direction_json(filters[0]);
  json["b_to_a"] = direction_json(filters[1]);
  return json;
}

}  // namespace movri

#include "core/faults/fault_filter.h"

namespace movri {

namespace {

void add(std::atomic<std::uint64_t>& counter, std::uint64_t count) {
  // The only writer; readers need no ordering with anything else.
  if (count) counter.store(counter.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
}

}  // namespace

FaultFilter::FaultFilter(const FaultPlan& plan, std::shared_ptr<TrafficMonitor> monitor, TrafficDirection dir)
    : injector_(plan), monitor_(std::move(monitor)), dir_(dir) {}

FaultCounts FaultFilter::counts() const {
  auto load = [](const std::atomic<std::uint64_t>& counter) { return counter.load(std::memory_order_relaxed); };
  return {load(chunks_), load(dropped_), load(flipped_), load(noise_), load(noise_bursts_), load(stalls_),
          load(delayed_), load(hangups_), load(hangup_lost_)};
}

void FaultFilter::record(FaultEvent event) {
  if (monitor_->on()) monitor_->record_fault(dir_, event);
}

std::size_t FaultFilter::pass(std::span<char> buffer, std::size_t length) {
  if (next_) length = std::min(length, next_->pass(buffer.first(length)));
  hold_ = std::chrono::milliseconds(0);
  if (line_down_) {
    add(hangup_lost_, length);
    return 0;
  }
  ChunkFaults faults = injector_.apply(buffer, length);
  bool recording = monitor_->on();
  if (!recording) seed_recorded_ = false;
  if (recording && !seed_recorded_) {
    record({FaultKind::seed, 0, injector_.plan().seed});
    seed_recorded_ = true;
  }
  add(chunks_, 1);
  add(dropped_, faults.dropped);
  add(flipped_, faults.flipped);
  add(noise_, faults.noise);
  add(noise_bursts_, faults.noise ? 1 : 0);
  add(stalls_, faults.stall.count() ? 1 : 0);
  add(delayed_, faults.delay.count() ? 1 : 0);
  if (recording) {
    if (faults.dropped) record({FaultKind::drop, faults.dropped, faults.first_byte});
    if (faults.flipped) record({FaultKind::flip, faults.flipped, faults.first_byte});
    if (faults.noise) record({FaultKind::noise, faults.noise, faults.first_byte});
    if (faults.stall.count()) record({FaultKind::stall, 0, static_cast<std::uint64_t>(faults.stall.count())});
    if (faults.delay.count()) record({FaultKind::delay, 0, static_cast<std::uint64_t>(faults.delay.count())});
  }
  if (faults.hangup && hang_up_) {
    if (recording) record({FaultKind::hangup, 0, static_cast<std::uint64_t>(faults.hangup->count())});
    add(hangups_, 1);
    add(hangup_lost_, faults.length);
    line_down_ = true;
    hang_up_(*faults.hangup);
    return 0;
  }
  hold_ = faults.hold();
  return faults.length;
}

}  // namespace movri

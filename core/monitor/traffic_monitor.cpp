/*
 * Guards one optional TrafficRing with a mutex and an atomic flag, which together give three
 * states: no ring is off, a ring with the flag set is recording, a ring without it is held. The
 * record methods stamp the time and append; start, hold and stop move between the states; the
 * reads copy out of whatever ring there is. next_seq_ carries the numbering over the time without
 * a ring.
 */
#include "core/monitor/traffic_monitor.h"

#include <chrono>
#include <new>
#include <string>

namespace movri {

namespace {

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void TrafficMonitor::record(TrafficDirection dir, std::span<const char> data, bool sent) {
  // Taken before the lock, so waiting for a long read does not shift the stamp; entries from two
  // threads can therefore stand in the ring slightly out of time order.
  std::int64_t time_us = now_us();
  std::lock_guard lock(mutex_);
  // Looked at again under the lock, since hold() or stop() may have run after the caller's own
  // test. A held ring still exists, so the ring alone does not tell.
  if (ring_ && on()) ring_->append(dir, time_us, data, sent);
}

void TrafficMonitor::record_line(TrafficDirection dir, LineEvent event) {
  std::int64_t time_us = now_us();
  std::lock_guard lock(mutex_);
  if (ring_ && on()) ring_->append_line(dir, time_us, event);
}

void TrafficMonitor::record_fault(TrafficDirection dir, const FaultEvent& event) {
  std::int64_t time_us = now_us();
  std::lock_guard lock(mutex_);
  if (ring_ && on()) ring_->append_fault(dir, time_us, event);
}

Result<TrafficRingState> TrafficMonitor::start(std::size_t capacity) {
  if (capacity < min_capacity || capacity > max_capacity)
    return fail("monitor capacity must be between 4096 and 16777216 bytes");
  std::optional<TrafficRing> replaced;  // freed once the lock is let go
  std::lock_guard lock(mutex_);
  try {
    if (!ring_) {
      ring_.emplace(capacity, next_seq_);
      on_.store(true, std::memory_order_relaxed);
    } else if (!on()) {
      // The new ring is made before the held one goes, so that a failure leaves the capture.
      replaced = std::exchange(ring_, TrafficRing(capacity, ring_->state().next_seq));
      on_.store(true, std::memory_order_relaxed);
    } else if (ring_->state().capacity != capacity) {
      // Only a ring that is recording carries its chunks over; asked for the capacity it already
      // has, it stays as it is.
      replaced = std::exchange(ring_, ring_->resized(capacity));
    }
  } catch (const std::bad_alloc&) {
    return fail("not enough memory for a traffic monitor of " + std::to_string(capacity) +
                " bytes: choose a smaller capacity, or stop the monitors of other pairs");
  }
  return ring_->state();
}

std::optional<TrafficRingState> TrafficMonitor::hold() {
  std::lock_guard lock(mutex_);
  if (!ring_) return std::nullopt;
  on_.store(false, std::memory_order_relaxed);
  return ring_->state();
}

void TrafficMonitor::stop() {
  std::optional<TrafficRing> freed;  // freed once the lock is let go
  std::lock_guard lock(mutex_);
  on_.store(false, std::memory_order_relaxed);
  // Saved before the ring goes, and only if there is one, so a second stop() keeps the number.
  if (ring_) next_seq_ = ring_->state().next_seq;
  freed = std::exchange(ring_, std::nullopt);
}

std::optional<TrafficRingState> TrafficMonitor::state() const {
  std::lock_guard lock(mutex_);
  if (!ring_) return std::nullopt;
  return ring_->state();
}

std::optional<TrafficSlice> TrafficMonitor::read(std::optional<std::uint64_t> from, std::size_t max_bytes) const {
  std::lock_guard lock(mutex_);
  if (!ring_) return std::nullopt;
  return ring_->read(from, max_bytes);
}

std::optional<TrafficSlice> TrafficMonitor::read_newest(std::optional<std::uint64_t> from,
                                                       std::size_t max_bytes) const {
  std::lock_guard lock(mutex_);
  if (!ring_) return std::nullopt;
  return ring_->read_newest(from, max_bytes);
}

}  // namespace movri

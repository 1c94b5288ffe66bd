#pragma once
// A pair's traffic monitor: off by default; while on, the bridge hands it a
// copy of each chunk it delivers and it keeps them in a TrafficRing. Switched
// off, the ring is freed and the bridge pays one relaxed load per chunk.
// Sequence numbers carry on across off and on for the pair's whole life.

#include "base/result.h"
#include "core/monitor/traffic_ring.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

namespace movri {

class TrafficMonitor {
 public:
  static constexpr std::size_t default_capacity = 1 << 20;
  static constexpr std::size_t min_capacity = 4096;
  static constexpr std::size_t max_capacity = 16 << 20;

  // The bridge's test before record(): no lock, no ordering needed, since
  // record() looks again under the lock.
  bool on() const { return on_.load(std::memory_order_relaxed); }
  // Stamps the chunk with the time now and keeps a copy, if still on. sent:
  // the bytes were written into the pair from here (see PairManager::send).
  void record(TrafficDirection dir, std::span<const char> data, bool sent = false);

  // Switches on with an empty ring, or resizes the ring of a monitor that is
  // on. Fails on a capacity outside min_capacity..max_capacity, and when the
  // system has not the memory for the ring; the monitor is then as it was.
  Result<TrafficRingState> start(std::size_t capacity);
  // Off, ring freed; nothing happens when already off.
  void stop();

  // Both nullopt while off.
  std::optional<TrafficRingState> state() const;
  std::optional<TrafficSlice> read(std::optional<std::uint64_t> from, std::size_t max_bytes) const;
  std::optional<TrafficSlice> read_newest(std::optional<std::uint64_t> from, std::size_t max_bytes) const;

 private:
  std::atomic<bool> on_{false};
  mutable std::mutex mutex_;
  std::optional<TrafficRing> ring_;
  std::uint64_t next_seq_ = 0;  // while off: where the next ring starts
};

}  // namespace movri

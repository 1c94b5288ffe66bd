#pragma once
// A pair's traffic monitor: off by default; while on, the bridge hands it a
// copy of each chunk it delivers and it keeps them in a TrafficRing. Held,
// it records no more but keeps the ring to read and save, so that ending a
// capture does not throw it away; switched off, the ring is freed. Either
// way the bridge pays one relaxed load per chunk. Sequence numbers carry on
// across off and on for the pair's whole life.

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

  // Recording: the bridge's test before record(). No lock, no ordering
  // needed, since record() looks again under the lock.
  bool on() const { return on_.load(std::memory_order_relaxed); }
  // Stamps the chunk with the time now and keeps a copy, if still recording. sent:
  // the bytes were written into the pair from here (see PairManager::send).
  void record(TrafficDirection dir, std::span<const char> data, bool sent = false);
  // The same for a line event of the side dir comes from.
  void record_line(TrafficDirection dir, LineEvent event);
  // The same for a seeded fault that struck direction dir.
  void record_fault(TrafficDirection dir, const FaultEvent& event);

  // Switches on with an empty ring (a held ring is replaced by it), or
  // resizes the ring of a monitor that is recording. Fails on a capacity
  // outside min_capacity..max_capacity, and when the system has not the
  // memory for the ring; the monitor is then as it was.
  Result<TrafficRingState> start(std::size_t capacity);
  // Records no more and keeps the ring as it stands; nullopt when off.
  std::optional<TrafficRingState> hold();
  // Off, ring freed; nothing happens when already off.
  void stop();

  // nullopt while off; a held ring is still there to read.
  std::optional<TrafficRingState> state() const;
  std::optional<TrafficSlice> read(std::optional<std::uint64_t> from, std::size_t max_bytes) const;
  std::optional<TrafficSlice> read_newest(std::optional<std::uint64_t> from, std::size_t max_bytes) const;

 private:
  std::atomic<bool> on_{false};  // written under mutex_ only: record() trusts it under the lock
  mutable std::mutex mutex_;
  std::optional<TrafficRing> ring_;
  std::uint64_t next_seq_ = 0;  // while off: where the next ring starts
};

}  // namespace movri

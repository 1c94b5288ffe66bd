#pragma once
// A direction's seeded faults as its copy task's filter: the sender's frame
// filter (if any) first, then the FaultInjector; each fault made goes into
// the pair's traffic monitor, before the chunk it struck, and the seed once
// at the start of each recording. Runs on the bridge thread; the counts are
// read from any thread.
//
// A hang-up is made by whoever owns the receiving side's terminal (the
// hang_up handler); from then until it calls line_back() every chunk is
// lost on the line, without a draw, as a real line down loses it.

#include "core/bridge/chunk_filter.h"
#include "core/faults/fault_counts.h"
#include "core/faults/fault_injector.h"
#include "core/monitor/traffic_monitor.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace movri {

class FaultFilter : public ChunkFilter {
 public:
  FaultFilter(const FaultPlan& plan, std::shared_ptr<TrafficMonitor> monitor, TrafficDirection dir);

  const FaultPlan& plan() const { return injector_.plan(); }
  FaultCounts counts() const;
  // What runs before the faults (the sender's frame); set on the bridge thread.
  void set_next(std::shared_ptr<ChunkFilter> next) { next_ = std::move(next); }
  // Hangs the receiving side up, its line down for the time given; called on
  // the bridge thread, inside pass(), so it must not touch the chunk's
  // descriptors there and then. Without one the hang-up draw makes no fault.
  using HangUp = std::function<void(std::chrono::milliseconds)>;
  void set_hang_up(HangUp hang_up) { hang_up_ = std::move(hang_up); }
  // The line hung up is back; on the bridge thread.
  void line_back() { line_down_ = false; }

  std::size_t pass(std::span<char> chunk) override { return pass(chunk, chunk.size()); }
  std::size_t room() const override { return injector_.room_wanted(); }
  std::size_t pass(std::span<char> buffer, std::size_t length) override;
  std::chrono::milliseconds hold() const override { return hold_; }

 private:
  void record(FaultEvent event);

  FaultInjector injector_;
  std::shared_ptr<TrafficMonitor> monitor_;
  TrafficDirection dir_;
  std::shared_ptr<ChunkFilter> next_;
  HangUp hang_up_;
  bool line_down_ = false;
  std::chrono::milliseconds hold_{0};
  bool seed_recorded_ = false;  // in the recording under way
  std::atomic<std::uint64_t> chunks_{0}, dropped_{0}, flipped_{0}, noise_{0}, noise_bursts_{0}, stalls_{0},
      delayed_{0}, hangups_{0}, hangup_lost_{0};
};

}  // namespace movri

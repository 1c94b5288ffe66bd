#pragma once
// The "vsp:traffic" event: for each monitored pair with chunks it has not
// sent yet, a MonitorSlice of at most 64 KiB of them followed by
// "skipped_bytes" and "bytes_before", at most ten events a second. When more
// than 64 KiB wait, the slice holds the newest chunks and skipped_bytes
// counts the bytes of the chunks passed over (vsp_monitor_read still has
// them). bytes_before is what the monitor took in before the slice's first
// chunk, so a reader anywhere behind knows exactly how much it would pass
// over by jumping to the slice. While the sink has no listener no event is
// made, and nothing is read for one. It runs only
// while some pair is recording (or a held one has chunks not sent yet): a
// monitor switched on starts it, and once none is left it ends, leaving no
// timer behind.

#include "app/commands/event_sink.h"
#include "app/commands/runtime.h"

#include <asio/awaitable.hpp>

#include <atomic>
#include <memory>

namespace movri {

class PairManager;

class TrafficBroadcaster : public std::enable_shared_from_this<TrafficBroadcaster> {
 public:
  static constexpr std::size_t bytes_per_pair = 1 << 16;

  // events must outlive the runtime.
  TrafficBroadcaster(Runtime& runtime, std::shared_ptr<PairManager> manager, EventSink& events);

  // Call after a monitor was switched on: starts the broadcaster unless it runs.
  void monitor_started();

 private:
  // The frame holds self, so the broadcaster lives as long as it runs.
  static asio::awaitable<void> broadcast(std::shared_ptr<TrafficBroadcaster> self);

  Runtime& runtime_;
  std::shared_ptr<PairManager> manager_;
  EventSink& events_;
  std::atomic<bool> running_{false};
};

}  // namespace movri

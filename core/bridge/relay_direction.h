#pragma once
// One direction of a relay between two endpoints on a bridge thread: its copy
// task, and how the thread waits for it (the reactor's read or write, a
// pause after a hangup, a paced chunk's due time). This is the one copy loop:
// pacing, sending by hand, the traffic monitor, the counters and the hangup
// pauses are written here and in CopyTask, once, whatever the endpoints are.
//
// The reactor is edge-triggered and forgets an edge that came while nothing
// was queued on the descriptor, so a wait after step() found nothing looks at
// the descriptor again (see wait_for_data).

#include "base/unique_fd.h"
#include "core/bridge/copy_task.h"
#include "core/bridge/endpoint.h"
#include "core/bridge/hangup_retry.h"
#include "core/bridge/pacer.h"

#include <asio/cancellation_signal.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace movri {

class FaultFilter;

// What the directions of one relay share on its thread: a stopped relay runs
// none of its handlers, and is freed (free_relay) when the last one has come back.
struct RelayLife {
  explicit RelayLife(std::function<void()> free) : free_relay(std::move(free)) {}

  int pending = 0;  // handlers of the relay the io_context has yet to run
  bool stopped = false;
  std::vector<UniqueFd> unregistered;  // descriptors the reactor refused to take back
  std::function<void()> free_relay;
};

// Frees a stopped relay with no handler left.
void free_relay(RelayLife& life);

// Registers a descriptor anew, which calls off every wait on it; their
// handlers then try again. Left unregistered, the descriptor stays open
// through the raw descriptor its tasks use; their next wait through the
// reactor fails and ends them.
void register_anew(RelayLife& life, asio::posix::stream_descriptor& descriptor);

class RelayDirection {
 public:
  // from and to are the endpoints' descriptors as the reactor knows them;
  // everything passed in outlives the direction.
  RelayDirection(RelayLife& life, asio::posix::stream_descriptor& from, asio::posix::stream_descriptor& to,
                 Endpoint& from_end, Endpoint& to_end, std::shared_ptr<ByteCounter> counter,
                 std::shared_ptr<TrafficMonitor> monitor, TrafficDirection dir)
      : life_(life), source_(from), destination_(to),
        task_(from_end, to_end, std::move(counter), std::move(monitor), dir), timer_(from.get_executor()),
        source_plain_(from_end.plain()), destination_plain_(to_end.plain()) {}

  // Does what can be done now and waits for the rest.
  void run();
  // Paces from the next chunk on, or stops pacing.
  void set_paced(bool on, Pacer::Clock::time_point now);
  bool paced() const { return task_.paced(); }
  // Queues the bytes, then calls off a wait for the source's data, which
  // would not see them.
  void send(std::string bytes) {
    task_.send(std::move(bytes));
    wake();
  }
  // Calls off a wait for the source's data, so that the source is read
  // again now: it may have something that no new readiness will announce.
  void wake();
  std::size_t queued_sent_bytes() const { return task_.queued_bytes(); }
  // A layered destination that answered EAGAIN has room again (or has
  // dropped its connection): the chunk waiting for it is written now.
  void room_ready();
  // The sender's frame, then the seeded faults (which run the frame
  // first), then the taps, which see what the destination gets.
  void set_frame_filter(std::shared_ptr<ChunkFilter> filter) {
    frame_filter_ = std::move(filter);
    set_filters();
  }
  void set_faults(std::shared_ptr<FaultFilter> faults) {
    faults_ = std::move(faults);
    set_filters();
  }
  void set_tap_filter(std::shared_ptr<ChunkFilter> filter) {
    tap_filter_ = std::move(filter);
    set_filters();
  }
  void cancel_timer() { timer_.cancel(); }

 private:
  void set_filters();
  void follow(std::optional<CopyWait> wait);
  void wait_for_data();
  void wait_for_room();
  void wait_for_layer_room();
  void retry_after(std::chrono::milliseconds pause);
  void read_paced(bool queued);
  void hold_until_due(const LineRate& rate, bool queued);
  std::optional<LineRate> sender_rate() const;

  // Wraps every handler of the relay: a stopped relay runs none of them,
  // and is freed when the last one has come back.
  template <typename Body>
  auto guarded(Body body);

  RelayLife& life_;
  asio::posix::stream_descriptor& source_;
  asio::posix::stream_descriptor& destination_;
  CopyTask task_;
  asio::steady_timer timer_;  // the source's retry, a paced chunk's due time, or the next try of a full destination
  // Ends this direction's wait for room, and only it: the same descriptor
  // carries the other direction's wait for data.
  asio::cancellation_signal room_wait_;
  // Ends a wait for a layered source's readiness, and only it: the same
  // descriptor may carry a write of someone else's, which registering it
  // anew would call off.
  asio::cancellation_signal data_wait_;
  std::chrono::milliseconds room_retry_ = hangup_retry;  // the first pause of a full destination
  Pacer pacer_;
  bool source_plain_;
  // A layer's room is its own (an outgoing buffer, a write under way), not
  // its descriptor's: the direction waits until the layer calls room_ready.
  bool destination_plain_;
  bool waiting_room_ = false;  // for room_ready, on timer_
  std::shared_ptr<ChunkFilter> frame_filter_;
  std::shared_ptr<FaultFilter> faults_;
  std::shared_ptr<ChunkFilter> tap_filter_;
};

}  // namespace movri

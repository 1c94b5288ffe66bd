#pragma once
// One thread that owns a reactor (an Asio io_context run by this thread
// alone) and runs the copy tasks of the pairs placed on it. Both directions
// of a pair live on the same thread, so a chunk moves from its readiness
// event to its write without any hand-off or allocation, and under no lock
// but the io_context's own queue lock, which only a start or stop from
// another thread ever contends; the only shared data are the counters and,
// while it is on, the pair's traffic monitor.
//
// Each master is one stream descriptor, registered with the reactor once,
// carrying the read of one direction and the write of the other. A task
// writes directly and waits through the reactor's own write only when the
// call would block. While a source streams (each read empties a full
// terminal buffer) the task reads on directly, a few chunks at a time
// before the thread's other pairs get their turn; otherwise it reads
// through the reactor's own read, which tries at once. A thread with
// nothing to move sleeps without any timer.

#include "base/result.h"
#include "base/unique_fd.h"
#include "core/bridge/copy_task.h"
#include "core/bridge/send_outcome.h"
#include "core/lines/modem_lines.h"
#include "core/monitor/traffic_monitor.h"
#include "core/vsp_error.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

namespace movri {

class FaultFilter;
struct PairBridge;

class BridgeThread {
 public:
  // Throws std::system_error when the system gives no reactor or thread.
  BridgeThread();
  // Stops the thread; every bridge still on it is dropped and its masters closed.
  ~BridgeThread();

  BridgeThread(const BridgeThread&) = delete;
  BridgeThread& operator=(const BridgeThread&) = delete;

  // Starts both directions between the two masters (non-blocking), which the
  // bridge then owns. Returns once the thread has taken them over. On failure
  // both masters have been closed.
  Result<PairBridge*, VspError> start(UniqueFd master_a, UniqueFd master_b, std::shared_ptr<ByteCounter> a_to_b,
                                      std::shared_ptr<ByteCounter> b_to_a,
                                      std::shared_ptr<TrafficMonitor> monitor);
  // Returns at once; the thread drops the bridge (and any unfinished chunk)
  // and closes its masters as soon as it gets to it.
  void stop(PairBridge* bridge);
  // Returns at once; from the next chunk on, each direction of the bridge is
  // paced to its sending side's line rate (see Pacer), or no longer paced.
  void set_pacing(PairBridge* bridge, bool on);
  // Returns at once; from the next chunk on, each direction carries only
  // the bits its mask lets through (see DataBitsFilter).
  void set_data_masks(PairBridge* bridge, std::shared_ptr<const std::atomic<std::uint8_t>> a_to_b,
                      std::shared_ptr<const std::atomic<std::uint8_t>> b_to_a);
  // Returns at once; from the next chunk on, direction dir carries the
  // seeded faults (after its sender's frame), or none (null).
  void set_faults(PairBridge* bridge, TrafficDirection dir, std::shared_ptr<FaultFilter> faults);
  // The bytes go into the bridge's direction dir after the chunk under way,
  // so the program at its far side reads them as if the near side had sent
  // them. Paced like the rest, counted, and monitored as sent from here.
  // Returns once the thread has queued them, or refused them because what
  // was sent before still waits (see SendOutcome).
  SendOutcome send(PairBridge* bridge, TrafficDirection dir, std::string bytes);
  // The same, called on this thread itself (by work placed on it, such as a
  // side's taps): queued or refused at once.
  static SendOutcome send_here(PairBridge* bridge, TrafficDirection dir, std::string bytes);
  // On this thread: side's master (LineSide::a or b) is closed, which hangs
  // its terminal up, and master (non-blocking) carries the side's
  // directions from now on, with whatever they hold (pacing, filters, the
  // monitor, the counters). False, and master closed, when the bridge has
  // stopped or the reactor refused the new master (the old one stays).
  static bool replace_master_here(PairBridge* bridge, LineSide side, UniqueFd master);
  // Returns at once; from the next chunk on, each chunk of direction dir
  // also goes through filter, after the frame's data bits (none: no more).
  // The taps of a side see what it receives this way.
  void set_tap_filter(PairBridge* bridge, TrafficDirection dir, std::shared_ptr<ChunkFilter> filter);

  // Pairs placed here, for choosing the least loaded thread.
  std::size_t pair_count() const { return pair_count_.load(std::memory_order_relaxed); }

  // The thread's reactor, for work other than a PTY bridge (a remote pair's
  // connection). Only this thread may touch the I/O objects made on it:
  // reach them through asio::post. Such work counts toward pair_count()
  // while it holds a BridgeSeat.
  asio::io_context& io_context() { return io_; }

  // The bridges on this thread; only the thread itself touches them.
  using Bridges = std::unordered_map<PairBridge*, std::unique_ptr<PairBridge>>;

 private:
  friend class BridgeSeat;

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running_;
  Bridges bridges_;
  std::atomic<std::size_t> pair_count_{0};
  std::thread thread_;
};

// One pair placed on a thread by hand (through io_context() rather than
// start()): counts toward the thread's pair_count() for as long as it lives,
// so the next pair goes to a less loaded thread.
class BridgeSeat {
 public:
  explicit BridgeSeat(BridgeThread& thread) : thread_(&thread) {
    thread_->pair_count_.fetch_add(1, std::memory_order_relaxed);
  }
  BridgeSeat(BridgeSeat&& other) noexcept : thread_(std::exchange(other.thread_, nullptr)) {}
  BridgeSeat& operator=(BridgeSeat&&) = delete;
  ~BridgeSeat() {
    if (thread_) thread_->pair_count_.fetch_sub(1, std::memory_order_relaxed);
  }

  BridgeThread& thread() const { return *thread_; }

 private:
  BridgeThread* thread_;
};

}  // namespace movri

#pragma once
// One thread that owns a reactor (an epoll instance) and runs the copy tasks
// of the pairs placed on it. Both directions of a pair live on the same
// thread, so a chunk moves from its readiness event to its write without any
// hand-off, lock or allocation; the only shared data are the counters.
//
// Readiness is edge-triggered. A master is registered for readability for
// good, and for writability only while its writer waits for room: a lasting
// writability interest would wake the thread each time the far side reads.
// A thread with nothing to move sleeps without any timer.

#include "core/copy_task.h"
#include "core/result.h"
#include "core/unique_fd.h"
#include "core/vsp_error.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace movri {

struct PairBridge;

class BridgeThread {
 public:
  // Throws std::system_error when the system gives no epoll instance or thread.
  BridgeThread();
  // Stops the thread; every bridge still on it is dropped and its masters closed.
  ~BridgeThread();

  BridgeThread(const BridgeThread&) = delete;
  BridgeThread& operator=(const BridgeThread&) = delete;

  // Starts both directions between the two masters (non-blocking), which the
  // bridge then owns. On failure both masters have been closed.
  Result<PairBridge*, VspError> start(UniqueFd master_a, UniqueFd master_b, std::shared_ptr<ByteCounter> a_to_b,
                                      std::shared_ptr<ByteCounter> b_to_a);
  // Returns at once; the thread drops the bridge (and any unfinished chunk)
  // and closes its masters before it next waits.
  void stop(PairBridge* bridge);

  // Pairs placed here, for choosing the least loaded thread.
  std::size_t pair_count() const { return pair_count_.load(std::memory_order_relaxed); }

 private:
  struct Requests {
    std::vector<std::unique_ptr<PairBridge>> started;
    std::vector<PairBridge*> stopped;
    bool shutting_down = false;
  };

  void run();
  void wake();

  UniqueFd epoll_;
  UniqueFd wake_;  // an eventfd: requests are waiting
  std::mutex mutex_;
  Requests requests_;  // under mutex_
  std::atomic<std::size_t> pair_count_{0};
  std::thread thread_;
};

}  // namespace movri

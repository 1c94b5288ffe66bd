#pragma once
// The threads that carry every pair's bridge: one per processor the process
// may run on (its CPU affinity), each owning its reactor. A new pair goes to
// the thread with the fewest pairs. Commands and blocking jobs run elsewhere
// (the application's runtime), so a busy bridge never waits behind them, nor
// they behind it.

#include "core/bridge/bridge_thread.h"

#include <memory>
#include <vector>

namespace movri {

class BridgePool {
 public:
  explicit BridgePool(unsigned thread_count = default_thread_count());
  // Stops every thread; bridges still running are dropped and their masters closed.
  ~BridgePool() = default;

  BridgePool(const BridgePool&) = delete;
  BridgePool& operator=(const BridgePool&) = delete;

  BridgeThread& least_loaded();

  static unsigned default_thread_count();

 private:
  std::vector<std::unique_ptr<BridgeThread>> threads_;
};

}  // namespace movri

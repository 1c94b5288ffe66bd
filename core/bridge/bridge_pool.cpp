/*
 * Starts all its threads up front, then scans their pair counts on each request; a tie goes to the
 * earliest thread.
 */
#include "core/bridge/bridge_pool.h"

#include <algorithm>
#include <thread>

namespace movri {

unsigned BridgePool::default_thread_count() { return std::max(1u, std::thread::hardware_concurrency()); }

BridgePool::BridgePool(unsigned thread_count) {
  threads_.reserve(thread_count);
  // Even a count of 0 makes one thread: least_loaded() dereferences the minimum, which an empty
  // vector lacks.
  for (unsigned i = 0; i < std::max(1u, thread_count); ++i) threads_.push_back(std::make_unique<BridgeThread>());
}

BridgeThread& BridgePool::least_loaded() {
  return **std::min_element(threads_.begin(), threads_.end(), [](const auto& a, const auto& b) {
    return a->pair_count() < b->pair_count();
  });
}

}  // namespace movri

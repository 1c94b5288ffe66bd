/*
 * Starts the worker threads that run the I/O context and, on destruction, stops and joins them
 * before the two pools.
 */
#include "app/commands/runtime.h"

#include <algorithm>

namespace movri {

unsigned Runtime::default_worker_count() {
  // hardware_concurrency() may answer 0 when the count is unknown; the result is still 2.
  return std::max(2u, std::thread::hardware_concurrency());
}

// The work guard must exist before the workers start: with no work queued yet, io_.run() would
// otherwise return at once and end its thread.
Runtime::Runtime(unsigned worker_count)
    : keep_running_(asio::make_work_guard(io_)), blocking_(4), connecting_(most_connecting) {
  workers_.reserve(worker_count);
  for (unsigned i = 0; i < worker_count; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  keep_running_.reset();
  io_.stop();
  for (auto& worker : workers_) worker.join();
  blocking_.stop();
  blocking_.join();
  connecting_.stop();
  connecting_.join();
}

}  // namespace movri

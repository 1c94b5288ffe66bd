#include "app/commands/runtime.h"

namespace movri {

// Commands and the broadcasters run in short steps (whatever blocks goes to a
// pool), so a second worker is there only so that answers keep coming while
// the first builds an event. More would add no speed the pairs see (their
// bytes have the bridge threads) and cost memory: every thread that allocates
// gets an allocator arena of its own, which keeps pages of the events and
// answers built on it.
unsigned Runtime::default_worker_count() { return 2; }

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

#pragma once
// The one asynchronous runtime the process shares: two worker threads running
// an Asio I/O context (commands and the broadcasters), plus two pools for work
// that blocks: one for the updater's network and file work and the saving of
// captures, and one for the creation of remote pairs, which mostly waits (up
// to 5 s for a first connection): many at once neither queue behind the
// updater nor behind each other.
// The pairs' bridges run on threads of their own (core/bridge/bridge_pool.h).

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <cstddef>

#include <optional>
#include <thread>
#include <vector>

namespace movri {

class Runtime {
 public:
  explicit Runtime(unsigned worker_count = default_worker_count());
  ~Runtime();  // stops the I/O context and joins every thread

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::thread_pool& blocking_pool() { return blocking_; }
  asio::thread_pool& connecting_pool() { return connecting_; }

  // Remote pairs created at once, each on a thread of the connecting pool.
  static constexpr std::size_t most_connecting = 16;

  static unsigned default_worker_count();

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running_;
  std::vector<std::thread> workers_;
  asio::thread_pool blocking_;
  asio::thread_pool connecting_;
};

}  // namespace movri

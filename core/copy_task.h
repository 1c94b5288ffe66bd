#pragma once
// One direction of a pair's bridge: moves bytes from one master to the other
// and counts them. Runs as a coroutine on the shared I/O context; sleeps until
// the reactor reports readiness.

#include "core/unique_fd.h"

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

namespace movri {

using ByteCounter = std::atomic<std::uint64_t>;

struct CopyTask;

// Lets the pair stop its task. Holds no resources of the task: dropping the
// handle does not stop it, and a task that ended by itself frees everything.
class CopyTaskHandle {
 public:
  CopyTaskHandle() = default;
  explicit CopyTaskHandle(std::weak_ptr<CopyTask> state) : state_(std::move(state)) {}

  // Returns at once; the task stops at its next suspension point, drops any
  // unfinished chunk and closes its two descriptors.
  void cancel() const;

 private:
  std::weak_ptr<CopyTask> state_;
};

// The task owns source (registered, read from) and destination (written to) until it ends.
CopyTaskHandle start_copy_task(asio::io_context& io, asio::posix::stream_descriptor source, UniqueFd destination,
                               std::shared_ptr<ByteCounter> counter);

}  // namespace movri

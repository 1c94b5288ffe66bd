#pragma once
// The clock a remote pair's connection measures its pauses by and waits on:
// the try's deadline, the settling, the pause before the next try, the look
// at the settings and the stall. The product's is the system's steady clock
// with Asio timers; a test hands in a clock it moves itself, so that pauses
// of seconds pass at once and the moments the policy is told are exact.

#include <asio/error_code.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace movri {

// One pending wait at a time, as an asio::steady_timer: a new wait, or
// cancel(), calls the one before with operation_aborted. Handlers run on the
// io_context the timer was made for.
class RemoteTimer {
 public:
  using Handler = std::function<void(asio::error_code)>;
  virtual ~RemoteTimer() = default;
  virtual void wait_until(std::chrono::steady_clock::time_point at, Handler done) = 0;
  virtual void cancel() = 0;
};

class RemoteClock {
 public:
  virtual ~RemoteClock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  virtual std::unique_ptr<RemoteTimer> timer(asio::io_context& io) = 0;
};

// The system's steady clock and Asio's timers on it.
std::shared_ptr<RemoteClock> steady_remote_clock();

}  // namespace movri

/*
 * Implements the clock with Asio timers on the same steady clock that now() reads, so moments
 * reckoned from it need no conversion.
 */
#include "core/remote/remote_clock.h"

#include <asio/steady_timer.hpp>

namespace movri {

namespace {

class SteadyTimer final : public RemoteTimer {
 public:
  explicit SteadyTimer(asio::io_context& io) : timer_(io) {}
  void wait_until(std::chrono::steady_clock::time_point at, Handler done) override {
    // Calls off the earlier wait, which async_wait alone would leave pending.
    timer_.expires_at(at);
    timer_.async_wait(std::move(done));
  }
  // A handler already queued to run still gets no error.
  void cancel() override { timer_.cancel(); }

 private:
  asio::steady_timer timer_;
};

class SteadyClock final : public RemoteClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  std::unique_ptr<RemoteTimer> timer(asio::io_context& io) override { return std::make_unique<SteadyTimer>(io); }
};

}  // namespace

std::shared_ptr<RemoteClock> steady_remote_clock() { return std::make_shared<SteadyClock>(); }

}  // namespace movri

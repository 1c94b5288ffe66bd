#pragma once
// A clock for a remote pair's connection that moves only when the test moves
// it: a wait that falls due runs on its io_context then, so that pauses of
// seconds pass at once and every moment the connection is told is exact.

#include "core/remote/remote_clock.h"

#include <asio/error.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace movri {

class ManualClock final : public RemoteClock, public std::enable_shared_from_this<ManualClock> {
 public:
  std::chrono::steady_clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  std::unique_ptr<RemoteTimer> timer(asio::io_context& io) override {
    return std::make_unique<Timer>(shared_from_this(), io);
  }

  // Moves the time on; the waits now due run (in the order they fall due).
  void advance(std::chrono::milliseconds by) {
    std::vector<std::pair<asio::io_context*, RemoteTimer::Handler>> due;
    {
      std::lock_guard lock(mutex_);
      now_ += by;
      std::vector<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> order;
      for (const auto& [id, wait] : waits_)
        if (wait.at <= now_) order.emplace_back(wait.at, id);
      std::sort(order.begin(), order.end());
      for (const auto& [at, id] : order) {
        auto node = waits_.extract(id);
        due.emplace_back(node.mapped().io, std::move(node.mapped().done));
      }
    }
    for (auto& [io, done] : due) asio::post(*io, [done = std::move(done)] { done({}); });
  }

  // Moves the time on to the first pending wait if it falls due within the
  // given time from now; whether it did.
  bool step(std::chrono::milliseconds within) {
    auto next = next_due();
    if (!next || *next > now() + within) return false;
    advance(std::chrono::ceil<std::chrono::milliseconds>(*next - now()));
    return true;
  }

  // When the first pending wait falls due; none while nothing waits.
  std::optional<std::chrono::steady_clock::time_point> next_due() const {
    std::lock_guard lock(mutex_);
    std::optional<std::chrono::steady_clock::time_point> first;
    for (const auto& [id, wait] : waits_)
      if (!first || wait.at < *first) first = wait.at;
    return first;
  }

 private:
  struct Wait {
    std::chrono::steady_clock::time_point at;
    asio::io_context* io;
    RemoteTimer::Handler done;
  };

  class Timer final : public RemoteTimer {
   public:
    Timer(std::shared_ptr<ManualClock> clock, asio::io_context& io) : clock_(std::move(clock)), io_(io) {}
    ~Timer() override { clock_->take(id_); }
    void wait_until(std::chrono::steady_clock::time_point at, Handler done) override {
      cancel();
      id_ = clock_->add(at, io_, std::move(done));
    }
    void cancel() override {
      if (auto done = clock_->take(id_)) asio::post(io_, [done = std::move(done)] { done(asio::error::operation_aborted); });
    }

   private:
    std::shared_ptr<ManualClock> clock_;
    asio::io_context& io_;
    std::uint64_t id_ = 0;
  };

  std::uint64_t add(std::chrono::steady_clock::time_point at, asio::io_context& io, RemoteTimer::Handler done) {
    std::uint64_t id;
    {
      std::lock_guard lock(mutex_);
      id = ++last_id_;
      if (at > now_) {
        waits_.emplace(id, Wait{at, &io, std::move(done)});
        return id;
      }
    }
    asio::post(io, [done = std::move(done)] { done({}); });  // already due
    return id;
  }

  RemoteTimer::Handler take(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto found = waits_.find(id);
    if (found == waits_.end()) return {};
    auto done = std::move(found->second.done);
    waits_.erase(found);
    return done;
  }

  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  std::uint64_t last_id_ = 0;
  std::map<std::uint64_t, Wait> waits_;
};

}  // namespace movri

#pragma once
// The service's log of refused clients, kept short whatever their number: the
// first refusal is logged with its reason, those that follow within the quiet
// time are counted and logged as one line once it has passed.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace movri {

class RefusalLog {
 public:
  explicit RefusalLog(std::function<void(const std::string&)> log, std::chrono::milliseconds quiet = std::chrono::minutes(1))
      : log_(std::move(log)), quiet_(quiet) {}

  void refused(pid_t pid, const std::string& reason) {
    auto now = std::chrono::steady_clock::now();
    tick(now);
    if (!counting_since_) {
      log_("refused pid " + std::to_string(pid) + ": " + reason);
      counting_since_ = now;
      return;
    }
    ++count_;
    last_reason_ = reason;
  }

  // Logs the count once the quiet time has passed; call now and then.
  void tick(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
    if (!counting_since_ || now - *counting_since_ < quiet_) return;
    if (count_ == 0) {
      counting_since_.reset();
      return;
    }
    log_("refused " + std::to_string(count_) + " more clients since; the last: " + last_reason_);
    counting_since_ = now;
    count_ = 0;
  }

 private:
  std::function<void(const std::string&)> log_;
  std::chrono::milliseconds quiet_;
  std::optional<std::chrono::steady_clock::time_point> counting_since_;
  std::size_t count_ = 0;
  std::string last_reason_;
};

}  // namespace movri

#pragma once
// How a connection's first try went, told once to the one who waits for it
// (the pair's creation); later answers are ignored.

#include "base/result.h"

#include <future>
#include <optional>
#include <string>

namespace movri {

class FirstOutcome {
 public:
  bool pending() const { return promise_.has_value(); }
  void answer(Status<std::string> outcome) {
    if (!promise_) return;
    promise_->set_value(std::move(outcome));
    promise_.reset();
  }
  // Waits for the answer; once only.
  Status<std::string> wait() { return future_.get(); }

 private:
  std::optional<std::promise<Status<std::string>>> promise_{std::in_place};
  std::future<Status<std::string>> future_ = promise_->get_future();
};

}  // namespace movri

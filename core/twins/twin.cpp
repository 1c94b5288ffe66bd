#include "core/twins/twin.h"

#include <algorithm>

namespace movri {

Twin::Twin(std::optional<std::vector<TwinEntry>> recording, std::optional<TwinRules> rules, LineSide side,
           bool at_once, std::int64_t start_us)
    : rules_(std::move(rules)), last_byte_us_(start_us) {
  if (recording) replay_.emplace(std::move(*recording), side, at_once, start_us);
}

void Twin::schedule(std::vector<TwinAction> actions, std::int64_t due_us) {
  for (auto& action : actions) {
    // After everything due no later, so that answers keep their order.
    auto at = std::upper_bound(scheduled_.begin(), scheduled_.end(), due_us,
                               [](std::int64_t due, const Scheduled& s) { return due < s.due_us; });
    scheduled_.insert(at, {due_us, std::move(action)});
  }
}

void Twin::receive(std::string_view bytes, std::int64_t now_us) {
  if (bytes.empty()) return;
  last_byte_us_ = now_us;
  if (!rules_) {
    if (replay_) replay_->receive(bytes, now_us);
    return;
  }
  window_.append(bytes);
  settle(now_us, false);
}

void Twin::settle(std::int64_t now_us, bool idle_over) {
  while (auto match = match_rules(*rules_, window_)) {
    if (replay_ && match->start > 0) replay_->receive(std::string_view(window_).substr(0, match->start), now_us);
    schedule(std::move(match->actions), now_us + match->delay_ms * 1000);
    window_.erase(0, match->end);
  }
  if (window_.empty()) return;
  bool full = window_.size() >= rules_->window;
  if (replay_) {
    if (replay_->agreeing(window_) == window_.size() || full || idle_over) {
      replay_->receive(window_, now_us);
      window_.clear();
    }
    return;
  }
  if (idle_over) {
    if (rules_->default_answer)
      schedule({{answer_bytes(*rules_->default_answer), std::nullopt}},
               now_us + rules_->default_answer->delay_ms * 1000);
    window_.clear();
  } else if (full) {
    window_.erase(0, window_.size() - rules_->window);  // the oldest go, as nothing took them
  }
}

std::optional<std::int64_t> Twin::next_due() const {
  std::optional<std::int64_t> due;
  auto sooner = [&due](std::int64_t when) { due = due ? std::min(*due, when) : when; };
  if (!scheduled_.empty()) sooner(scheduled_.front().due_us);
  if (replay_)
    if (auto when = replay_->next_due()) sooner(*when);
  if (rules_ && !window_.empty()) sooner(last_byte_us_ + rules_->idle_ms * 1000);
  return due;
}

std::vector<TwinAction> Twin::take_due(std::int64_t now_us) {
  if (rules_ && !window_.empty() && now_us >= last_byte_us_ + rules_->idle_ms * 1000) settle(now_us, true);
  std::vector<TwinAction> due;
  // The rules' and the recording's answers, each kind in its order, sooner first.
  std::vector<TwinAction> recorded = replay_ ? replay_->take_due(now_us) : std::vector<TwinAction>{};
  std::size_t taken = 0;
  while (taken < scheduled_.size() && scheduled_[taken].due_us <= now_us) due.push_back(scheduled_[taken++].action);
  scheduled_.erase(scheduled_.begin(), scheduled_.begin() + static_cast<std::ptrdiff_t>(taken));
  due.insert(due.end(), recorded.begin(), recorded.end());
  return due;
}

bool Twin::finished() const { return replay_ && replay_->finished() && scheduled_.empty() && window_.empty(); }

std::optional<TwinDifference> Twin::difference() const {
  return replay_ ? replay_->difference() : std::nullopt;
}

}  // namespace movri

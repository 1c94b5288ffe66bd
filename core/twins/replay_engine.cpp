#include "core/twins/replay_engine.h"

#include "core/twins/twin_bytes.h"

#include <algorithm>

namespace movri {

namespace {

constexpr std::size_t shown_bytes = 16;

std::string shown(const std::string& bytes) {
  if (bytes.empty()) return "nothing";
  return hex_text(bytes) + "  " + quoted_text(bytes);
}

}  // namespace

std::string difference_text(const TwinDifference& difference) {
  std::string where = difference.line_number > 0
                          ? " (line " + std::to_string(difference.line_number) + " of the recording)"
                          : " (after the end of the recording)";
  return "the program sent something else at byte offset " + std::to_string(difference.offset) + where +
         "\n  recorded: " + shown(difference.recorded) + "\n  received: " + shown(difference.received);
}

ReplayEngine::ReplayEngine(std::vector<TwinEntry> recording, LineSide twin_side, bool at_once,
                           std::int64_t start_us)
    : base_us_(start_us), at_once_(at_once) {
  TrafficDirection from_twin = twin_side == LineSide::a ? TrafficDirection::a_to_b : TrafficDirection::b_to_a;
  std::int64_t previous_us = recording.empty() ? 0 : recording.front().time_us;
  for (auto& entry : recording) {
    std::int64_t pause = std::max<std::int64_t>(0, entry.time_us - previous_us);
    previous_us = entry.time_us;
    if (entry.dir != from_twin) {
      // The program's: its bytes are what the twin waits for; its line changes are its own.
      expected_ += entry.bytes;
      expected_lines_.insert(expected_lines_.end(), entry.bytes.size(), entry.line_number);
      continue;
    }
    answers_.push_back({{std::move(entry.bytes), entry.line}, expected_.size(), pause});
  }
}

std::size_t ReplayEngine::agreeing(std::string_view bytes) const {
  std::string_view rest = std::string_view(expected_).substr(std::min<std::size_t>(received_, expected_.size()));
  std::size_t count = 0;
  while (count < bytes.size() && count < rest.size() && bytes[count] == rest[count]) ++count;
  return count;
}

void ReplayEngine::receive(std::string_view bytes, std::int64_t now_us) {
  if (difference_ || bytes.empty()) return;
  std::size_t agree = agreeing(bytes);
  // An answer waiting on these bytes starts its pause when the last of them came.
  if (next_answer_ < answers_.size() && received_ < answers_[next_answer_].after_bytes &&
      received_ + agree >= answers_[next_answer_].after_bytes)
    base_us_ = std::max(base_us_, now_us);
  received_ += agree;
  if (agree == bytes.size()) return;
  TwinDifference difference;
  difference.offset = received_;
  difference.recorded = expected_.substr(received_, shown_bytes);
  difference.received = std::string(bytes.substr(agree, shown_bytes));
  difference.line_number = received_ < expected_lines_.size() ? expected_lines_[received_] : 0;
  difference_ = std::move(difference);
}

std::optional<std::int64_t> ReplayEngine::next_due() const {
  if (difference_ || next_answer_ >= answers_.size()) return std::nullopt;
  const Answer& answer = answers_[next_answer_];
  if (received_ < answer.after_bytes) return std::nullopt;
  return base_us_ + (at_once_ ? 0 : answer.pause_us);
}

std::vector<TwinAction> ReplayEngine::take_due(std::int64_t now_us) {
  std::vector<TwinAction> due;
  for (auto when = next_due(); when && *when <= now_us; when = next_due()) {
    due.push_back(answers_[next_answer_].action);
    base_us_ = *when;
    ++next_answer_;
  }
  return due;
}

bool ReplayEngine::finished() const {
  return !difference_ && next_answer_ == answers_.size() && received_ == expected_.size();
}

}  // namespace movri

#include "core/remote/connection_report.h"

namespace movri {

ConnectionReport::Published ConnectionReport::published() const {
  std::lock_guard lock(mutex_);
  Published copy = published_;
  copy.discarded_bytes = discarded_.load(std::memory_order_relaxed);
  return copy;
}

void ConnectionReport::set_link(bool connected, std::optional<std::string> detail,
                                std::optional<std::chrono::steady_clock::time_point> retry_at) {
  std::lock_guard lock(mutex_);
  published_.connected = connected;
  published_.detail = std::move(detail);
  published_.retry_at = retry_at;
}

void ConnectionReport::trying() {
  std::lock_guard lock(mutex_);
  published_.retry_at.reset();
}

bool ConnectionReport::set_modem(std::optional<std::uint8_t> modem) {
  std::lock_guard lock(mutex_);
  if (published_.modem == modem) return false;
  published_.modem = modem;
  return true;
}

void ConnectionReport::set_port(std::optional<ComPortSettings> asked, std::optional<ComPortSettings> confirmed,
                                std::uint32_t break_answers) {
  std::lock_guard lock(mutex_);
  published_.asked = std::move(asked);
  published_.confirmed = std::move(confirmed);
  published_.break_answers = break_answers;
}

}  // namespace movri

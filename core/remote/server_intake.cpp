/*
 * Keeps early server bytes in one string, which together with the caller's state decides the next
 * step.
 */
#include "core/remote/server_intake.h"

#include <algorithm>

namespace movri {

ServerIntake::Next ServerIntake::next(bool settled, bool attached, std::size_t unsent) const {
  // Tested before attached, so held bytes are still given after the socket has gone.
  if (settled && !held_.empty()) return Next::give_held;
  if (!attached) return Next::wait;
  // Checked between reads, so one read may carry held_ past the limit.
  if (held_.size() >= most_held || unsent >= most_unsent) return Next::hold_off;
  return Next::read;
}

bool ServerIntake::hold_unless(bool settled, std::span<const char> data) {
  if (settled) return false;
  held_.append(data.data(), data.size());
  return true;
}

std::size_t ServerIntake::give(std::span<char> into) {
  std::size_t length = std::min(into.size(), held_.size());
  std::copy_n(held_.data(), length, into.data());
  held_.erase(0, length);
  return length;
}

}  // namespace movri

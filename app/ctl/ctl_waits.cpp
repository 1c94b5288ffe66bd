/*
 * Reads the environment anew on each call and falls back to the usual wait, without a message,
 * when the value is unusable.
 */
#include "app/ctl/ctl_waits.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace movri::ctl {

std::chrono::milliseconds answer_wait() {
  constexpr std::chrono::milliseconds usual{10000};
  const char* given = std::getenv("MOVRI_VSP_CTL_TIMEOUT_MS");
  if (given == nullptr) return usual;
  std::string_view text(given);
  long long ms = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  // The whole text must be the number: "500" gives 500 ms, while "500ms", "0" and 86400001 (over
  // 24 hours) give 10 s.
  if (error != std::errc() || end != text.data() + text.size() || ms <= 0 || ms > 24LL * 3600 * 1000) return usual;
  return std::chrono::milliseconds(ms);
}

}  // namespace movri::ctl

/*
 * Reads the waiting times from the environment and words a duration for messages.
 */
#include "app/headless/host_times.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace movri {

HostTimes host_times_from_environment() {
  HostTimes times;
  const char* value = std::getenv("MOVRI_VSP_TEST_TIMEOUT_MS");
  if (value == nullptr) return times;
  std::string_view text = value;
  long milliseconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  // The whole value must be a positive number: "250" sets every time to 250 ms, while "250ms", "0"
  // or an empty value keeps the defaults.
  if (error != std::errc() || end != text.data() + text.size() || milliseconds <= 0) return times;
  std::chrono::milliseconds all{milliseconds};
  return {all, all, all, all};
}

std::string duration_text(std::chrono::milliseconds duration) {
  // 2000 gives "2 s", but 1500 gives "1500 ms".
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

}  // namespace movri

/*
 * Keeps the last report of each pair id with the time it came in, under one mutex. No timer runs:
 * a silent replay turns to stopped, and a vanished pair's report is dropped, only while list walks
 * the map.
 */
#include "app/vsp/replay_reports.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace movri {

void ReplayReports::put(ReplayReport report, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::string id = report.id;
  reports_.insert_or_assign(std::move(id), Kept{std::move(report), now});
}

void ReplayReports::forget(const std::string& id) {
  std::lock_guard lock(mutex_);
  reports_.erase(id);
}

std::vector<ReplayReport> ReplayReports::list(const std::set<std::string>& live, Clock::time_point now) {
  std::vector<ReplayReport> listed;
  std::lock_guard lock(mutex_);
  for (auto kept = reports_.begin(); kept != reports_.end();) {
    if (!live.contains(kept->first)) {
      kept = reports_.erase(kept);
      continue;
    }
    ReplayReport& report = kept->second.report;
    // With 5000 ms of quiet, a report 5000 ms old still runs and one of 5001 ms is stopped. The
    // stored report itself changes, so this lasts until the next put.
    if (report.state == ReplayState::running && now - kept->second.at > quiet_) report.state = ReplayState::stopped;
    listed.push_back(report);
    ++kept;
  }
  return listed;
}

std::chrono::milliseconds replay_quiet_from_environment() {
  std::chrono::milliseconds quiet{5000};
  const char* value = std::getenv("MOVRI_VSP_TEST_REPLAY_QUIET_MS");
  if (value == nullptr) return quiet;
  std::string_view text = value;
  long milliseconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  // "250ms" leaves text unread after the number and so gives the default.
  if (error != std::errc() || end != text.data() + text.size() || milliseconds <= 0) return quiet;
  return std::chrono::milliseconds{milliseconds};
}

}  // namespace movri

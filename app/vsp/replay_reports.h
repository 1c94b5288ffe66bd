#pragma once
// The last report of each pair's replay, kept for the window to show. A
// replay that is running reports at least every second; one that has said
// nothing for the quiet time is shown as stopped (its tool was killed, or
// lost its connection). A report belongs to the pair it was made for: it is
// forgotten when that pair is removed, so a pair made again under its id
// starts with none, and a pair gone another way (all closed) is forgotten
// at the next listing.

#include "app/vsp/replay_report.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace movri {

class ReplayReports {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ReplayReports(std::chrono::milliseconds quiet) : quiet_(quiet) {}

  // In place of the pair's report before.
  void put(ReplayReport report, Clock::time_point now);
  // The pair of that id was removed: its report goes with it.
  void forget(const std::string& id);
  // The reports of the live pairs (by id), by pair id; the others are forgotten.
  std::vector<ReplayReport> list(const std::set<std::string>& live, Clock::time_point now);

 private:
  struct Kept {
    ReplayReport report;
    Clock::time_point at;
  };

  std::chrono::milliseconds quiet_;
  std::mutex mutex_;
  std::map<std::string, Kept> reports_;
};

// 5 s, or MOVRI_VSP_TEST_REPLAY_QUIET_MS milliseconds when that is a positive
// number (for tests, which need not wait out the product's time).
std::chrono::milliseconds replay_quiet_from_environment();

}  // namespace movri

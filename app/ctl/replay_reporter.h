#pragma once
// Tells the service how a replay stands, for the window: at its start, at
// most every 100 ms while it moves, every second while it waits (so that a
// tool that was killed is seen to have stopped), and at its end. Telling is
// a courtesy: a service that refuses a report is told no more, and the
// replay goes on.

#include "app/ctl/service_client.h"
#include "core/twins/twin.h"

#include <cstdint>
#include <optional>
#include <string>

namespace movri::ctl {

class ReplayReporter {
 public:
  ReplayReporter(ServiceClient& service, std::string label, Json pair);

  // Sends the replay's state when it is due.
  void update(const Twin& twin, std::int64_t now_us);
  // When the next report is due, for the replay's wait: soon when the replay
  // moved since the last, else a second after it.
  std::optional<std::int64_t> next_due(const Twin& twin) const;
  // The last report: "finished", "differed" or "stopped".
  void end(const Twin& twin, const char* state);

 private:
  void send(const Json& report, std::int64_t now_us);

  ServiceClient& service_;
  std::string label_;
  Json pair_;  // {id, side, file}: the members every report begins with
  Json last_;
  std::optional<std::int64_t> sent_us_;
  bool refused_ = false;
};

}  // namespace movri::ctl

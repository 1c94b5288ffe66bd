#pragma once
// One connection to the service: requests answered in turn, and the events
// the service sends meanwhile, kept for whoever follows them. No wait is
// without end: each has its time, and descriptors given to stop_when end
// every wait as soon as they are ready (a signal, a reader gone away).

#include "base/json.h"
#include "base/result.h"
#include "base/unique_fd.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <vector>

namespace movri::ctl {

class ServiceClient {
 public:
  ServiceClient(UniqueFd socket, std::chrono::milliseconds answer_wait)
      : socket_(std::move(socket)), answer_wait_(answer_wait) {}

  // Sends one command and waits for its answer (answer_wait, or within): the
  // result, or the service's error text (or why there is none) as it stands.
  Result<Json> call(std::string_view command, Json args = Json::object());
  Result<Json> call(std::string_view command, Json args, std::chrono::milliseconds within);

  std::chrono::milliseconds answer_wait() const { return answer_wait_; }
  // Whether the last failure was a wait that ran out, or a stop.
  bool timed_out() const { return timed_out_; }
  bool stopped() const { return stopped_; }

  // From now on every wait ends once fd reports one of events (or an error or
  // hang-up, which poll reports whatever is asked). forget_stops() ends that.
  void stop_when(int fd, short events) { stops_.push_back({fd, events, 0}); }
  void forget_stops() { stops_.clear(); }

  // Events are dropped unless kept (a follower keeps them).
  void keep_events(bool keep) { keep_events_ = keep; }

  // The next event {"event","payload"}; nullopt when stopped, or when none
  // came within. The error says why the connection ended.
  Result<std::optional<Json>> next_event(std::chrono::milliseconds within);

 private:
  using Clock = std::chrono::steady_clock;
  // One line from the service; nullopt when stopped or at the deadline.
  Result<std::optional<std::string>> read_line(Clock::time_point deadline);
  Status<> write_all(std::string_view bytes);

  UniqueFd socket_;
  std::chrono::milliseconds answer_wait_;
  std::vector<pollfd> stops_;
  std::string buffer_;
  std::deque<Json> events_;
  bool keep_events_ = false;
  bool timed_out_ = false;
  bool stopped_ = false;
  std::uint64_t next_id_ = 1;
};

}  // namespace movri::ctl

#pragma once
// One connection to the service: requests answered in turn, and the events
// the service sends meanwhile, kept for whoever follows them.

#include "base/json.h"
#include "base/result.h"
#include "base/unique_fd.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace movri::ctl {

class ServiceClient {
 public:
  explicit ServiceClient(UniqueFd socket) : socket_(std::move(socket)) {}

  // Sends one command and waits for its answer: the result, or the service's
  // error text (or why the connection failed) as it stands.
  Result<Json> call(std::string_view command, Json args = Json::object());

  // Events are dropped unless kept (a follower keeps them).
  void keep_events(bool keep) { keep_events_ = keep; }

  // The next event {"event","payload"}; nullopt when stop_fd became readable
  // first (it is not read). The error says why the connection ended.
  Result<std::optional<Json>> next_event(int stop_fd);

 private:
  // One line from the service; nullopt when stop_fd became readable first.
  Result<std::optional<std::string>> read_line(int stop_fd);
  Status<> write_all(std::string_view bytes);

  UniqueFd socket_;
  std::string buffer_;
  std::deque<Json> events_;
  bool keep_events_ = false;
  std::uint64_t next_id_ = 1;
};

}  // namespace movri::ctl

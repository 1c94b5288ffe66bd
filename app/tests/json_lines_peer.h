#pragma once
// The test's end of a JSON-lines conversation with the headless host: lines
// sent on one descriptor, answers and events read from another (a pipe pair
// to a child's stdin and stdout, or both ends of one socket).

#include "base/json.h"
#include "core/tests/pty_test_support.h"

#include <chrono>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace movri::testing {

class JsonLinesPeer {
 public:
  JsonLinesPeer() = default;
  JsonLinesPeer(UniqueFd to_host, UniqueFd from_host) : to_host_(std::move(to_host)), from_host_(std::move(from_host)) {}

  void send(std::string_view line) { write_all(to_host_.get(), std::string(line) + "\n"); }
  void send_bytes(std::string_view bytes) { write_all(to_host_.get(), bytes); }
  // Sends a line of at most PIPE_BUF bytes unless the host has stopped reading its input.
  bool send_unless_refused(std::string_view line, std::chrono::milliseconds within) {
    pollfd writable{to_host_.get(), POLLOUT, 0};
    if (::poll(&writable, 1, static_cast<int>(within.count())) <= 0) return false;
    send(line);
    return true;
  }
  void end_input() { to_host_.reset(); }

  // The next line that is not an event; nullopt if none arrives in time.
  std::optional<Json> answer(std::chrono::milliseconds within = 5s) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (auto line = next_line(deadline)) {
      if (!line->contains("event")) return line;
      events_.push_back({*line, std::chrono::steady_clock::now()});
    }
    return std::nullopt;
  }

  // The events seen so far and those that arrive, until there are count of them or the deadline passes.
  std::vector<std::pair<Json, std::chrono::steady_clock::time_point>> events(
      std::size_t count, std::chrono::steady_clock::time_point deadline) {
    while (events_.size() < count) {
      auto line = next_line(deadline);
      if (!line) break;
      if (line->contains("event")) events_.push_back({*line, std::chrono::steady_clock::now()});
    }
    return events_;
  }

  // True once the host has closed its end (what it sent before is still read).
  bool closed(std::chrono::milliseconds within = 5s) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (next_line(deadline)) {
    }
    return ended_;
  }

 protected:
  UniqueFd to_host_;
  UniqueFd from_host_;

 private:
  std::optional<Json> next_line(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      if (auto end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return Json::parse(line);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ended_) return std::nullopt;
      pollfd readable{from_host_.get(), POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(from_host_.get(), chunk, sizeof chunk);
      if (n <= 0) {
        ended_ = true;
        return std::nullopt;
      }
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  std::string buffered_;
  bool ended_ = false;
  std::vector<std::pair<Json, std::chrono::steady_clock::time_point>> events_;
};

}  // namespace movri::testing

#include "app/ctl/service_client.h"

#include "app/service_link/service_address.h"
#include "base/json_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace movri::ctl {

namespace {
constexpr std::string_view connection_lost = "the service closed the connection";
constexpr std::string_view stopped_text = "stopped before the service answered";

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 24 * 3600 * 1000));
}
}  // namespace

Status<> ServiceClient::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // The service's end full means it reads nothing: the answer's wait says so.
    ssize_t written = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      pollfd writable{socket_.get(), POLLOUT, 0};
      if (::poll(&writable, 1, static_cast<int>(answer_wait_.count())) <= 0) {
        timed_out_ = true;
        return fail("the Movri VSP service did not answer within " + wait_text(answer_wait_));
      }
      continue;
    }
    if (written < 0) return fail(std::string(connection_lost) + ": " + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return Unit{};
}

Result<std::optional<std::string>> ServiceClient::read_line(Clock::time_point deadline) {
  while (true) {
    if (auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return std::optional<std::string>(std::move(line));
    }
    std::vector<pollfd> watched{pollfd{socket_.get(), POLLIN, 0}};
    watched.insert(watched.end(), stops_.begin(), stops_.end());
    int ready = ::poll(watched.data(), watched.size(), remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail(std::string("cannot wait for the service: ") + std::strerror(errno));
    if (std::any_of(watched.begin() + 1, watched.end(), [](const pollfd& stop) { return stop.revents != 0; })) {
      stopped_ = true;
      return std::optional<std::string>();
    }
    if (ready == 0) {
      timed_out_ = true;
      return std::optional<std::string>();
    }
    if (watched[0].revents == 0) continue;
    std::array<char, 65536> chunk;
    ssize_t got = ::read(socket_.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(std::string(connection_lost) + ": " + std::strerror(errno));
    if (got == 0) return fail(std::string(connection_lost));
    buffer_.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

Result<Json> ServiceClient::call(std::string_view command, Json args) {
  return call(command, std::move(args), answer_wait_);
}

Result<Json> ServiceClient::call(std::string_view command, Json args, std::chrono::milliseconds within) {
  timed_out_ = false;
  std::uint64_t id = next_id_++;
  Json request = Json::object();
  request["id"] = id;
  request["cmd"] = command;
  request["args"] = std::move(args);
  if (auto sent = write_all(request.dump() + "\n"); !sent) return fail(sent.error());
  auto deadline = Clock::now() + within;
  while (true) {
    auto line = read_line(deadline);
    if (!line) return fail(line.error());
    if (!*line && stopped_) return fail(std::string(stopped_text));
    if (!*line) return fail("the Movri VSP service did not answer within " + wait_text(within));
    auto read = read_json(**line);
    if (!read || !read->is_object()) continue;
    Json message = std::move(*read);
    if (message.contains("event")) {
      if (keep_events_) events_.push_back(std::move(message));
      continue;
    }
    if (!message.contains("id") || message["id"] != id) continue;
    if (message.contains("error")) {
      const Json& error = message["error"];
      return fail(error.is_string() ? error.get<std::string>() : error.dump());
    }
    return message.contains("ok") ? std::move(message["ok"]) : Json();
  }
}

Result<std::optional<Json>> ServiceClient::next_event(std::chrono::milliseconds within) {
  timed_out_ = false;
  auto deadline = Clock::now() + within;
  while (events_.empty()) {
    auto line = read_line(deadline);
    if (!line) return fail(line.error());
    if (!*line) return std::optional<Json>();
    auto message = read_json(**line);
    if (message && message->is_object() && message->contains("event")) events_.push_back(std::move(*message));
  }
  Json event = std::move(events_.front());
  events_.pop_front();
  return std::optional<Json>(std::move(event));
}

}  // namespace movri::ctl

#include "app/ctl/service_client.h"

#include "base/json_text.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace movri::ctl {

namespace {
constexpr std::string_view connection_lost = "the service closed the connection";
}

Status<> ServiceClient::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(std::string(connection_lost) + ": " + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return Unit{};
}

Result<std::optional<std::string>> ServiceClient::read_line(int stop_fd) {
  while (true) {
    if (auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return std::optional<std::string>(std::move(line));
    }
    std::array<pollfd, 2> watched{pollfd{socket_.get(), POLLIN, 0}, pollfd{stop_fd, POLLIN, 0}};
    int count = stop_fd >= 0 ? 2 : 1;
    if (::poll(watched.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("cannot wait for the service: ") + std::strerror(errno));
    }
    if (count == 2 && (watched[1].revents & POLLIN)) return std::optional<std::string>();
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
  std::uint64_t id = next_id_++;
  Json request = Json::object();
  request["id"] = id;
  request["cmd"] = command;
  request["args"] = std::move(args);
  if (auto sent = write_all(request.dump() + "\n"); !sent) return fail(sent.error());
  while (true) {
    auto line = read_line(-1);
    if (!line) return fail(line.error());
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

Result<std::optional<Json>> ServiceClient::next_event(int stop_fd) {
  while (events_.empty()) {
    auto line = read_line(stop_fd);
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

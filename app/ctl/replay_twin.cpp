// replay: plays a recording (and rules) at one side of a pair, as the
// program there would: it opens that side's link, sends each answer when its
// time comes, plays the recording's line changes through the service, and
// stops at the first byte the program sends that the recording does not hold.

#include "app/ctl/ctl_commands.h"
#include "app/ctl/pair_names.h"
#include "app/ctl/stop_signals.h"
#include "base/unique_fd.h"
#include "core/monitor/monitor_records.h"
#include "core/twins/twin.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <termios.h>
#include <unistd.h>

namespace movri::ctl {
namespace {

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Result<std::string> file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The side's link, opened as a serial program opens its port: raw, no echo.
Result<UniqueFd> open_link(const std::string& link) {
  UniqueFd fd(::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fail("cannot open " + link + ": " + std::strerror(errno));
  termios settings{};
  if (::tcgetattr(fd.get(), &settings) == 0) {
    ::cfmakeraw(&settings);
    ::tcsetattr(fd.get(), TCSANOW, &settings);
  }
  return fd;
}

// All of bytes, waiting while the pair is full; false when stopped or failed.
Status<> write_all(int fd, int stop, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno != EAGAIN && errno != EINTR) return fail(std::strerror(errno));
    pollfd waits[2] = {{fd, POLLOUT, 0}, {stop, POLLIN, 0}};
    ::poll(waits, 2, -1);
    if (waits[1].revents) return fail("stopped");
  }
  return Unit{};
}

}  // namespace

int replay_twin(ServiceClient& service, const CtlRequest& request) {
  const std::string& name = request.names.front();
  std::optional<std::vector<TwinEntry>> recording;
  std::optional<TwinRules> rules;
  if (request.recording) {
    auto text = file_text(*request.recording);
    if (!text) return report_failure(text.error());
    auto read = read_recording(*text);
    if (!read) return report_failure(*request.recording + ": " + read.error());
    recording = std::move(*read);
  }
  if (request.rules) {
    auto text = file_text(*request.rules);
    if (!text) return report_failure(text.error());
    auto read = read_rules(*text);
    if (!read) return report_failure(*request.rules + ": " + read.error());
    rules = std::move(*read);
  }

  auto pairs = service.call("vsp_list_pairs");
  if (!pairs) return report_failure(pairs.error());
  auto id = find_pair_id(*pairs, name);
  if (!id) return report_failure(id.error());
  std::string side = request.side.value_or("b");
  std::string link;
  for (const Json& pair : *pairs)
    if (pair.value("id", "") == *id) link = pair.value(side == "a" ? "port_a" : "port_b", Json()).is_string()
                                                ? pair[side == "a" ? "port_a" : "port_b"].get<std::string>()
                                                : "";
  if (link.empty()) return report_failure(name + " has no link at side " + (side == "a" ? "A" : "B") + " to play at");
  bool has_lines = service.call("vsp_lines", Json{{"id", *id}}).ok();

  block_stop_signals();
  UniqueFd stop = stop_signal_fd();
  auto fd = open_link(link);
  if (!fd) return report_failure(fd.error());

  Twin twin(std::move(recording), std::move(rules), side == "a" ? LineSide::a : LineSide::b, request.at_once,
            now_us());
  bool told_no_lines = false;
  auto play = [&](const TwinAction& action) -> Status<> {
    if (!action.line) return write_all(fd->get(), stop.get(), action.bytes);
    if (!has_lines) {
      if (!told_no_lines)
        std::fprintf(stderr, "movri-vsp-ctl: %s has no modem lines: the line changes are left out\n", name.c_str());
      told_no_lines = true;
      return Unit{};
    }
    const LineEvent& event = *action.line;
    Result<Json> done = Json();
    if (event.kind == LineEventKind::break_sent || (event.kind == LineEventKind::break_held && event.on))
      done = service.call("vsp_send_break", Json{{"id", *id}, {"side", side}});
    else if (event.kind != LineEventKind::break_held)
      done = service.call("vsp_set_lines", Json{{"id", *id}, {"side", side}, {std::string(line_event_name(event.kind)), event.on}});
    if (!done) return fail("cannot set the lines of " + name + ": " + done.error());
    return Unit{};
  };

  for (;;) {
    for (const auto& action : twin.take_due(now_us())) {
      if (auto played = play(action); !played) {
        if (played.error() == "stopped") break;
        return report_failure("cannot play at " + link + ": " + played.error());
      }
    }
    if (auto difference = twin.difference()) {
      std::fprintf(stderr, "movri-vsp-ctl: %s: %s\n", name.c_str(), difference_text(*difference).c_str());
      return exit_failed;
    }
    if (twin.finished()) {
      std::printf("%s: the recording was played to its end (%zu answers)\n", name.c_str(),
                  twin.replay()->answers());
      return exit_ok;
    }
    int timeout = -1;
    if (auto due = twin.next_due()) timeout = static_cast<int>(std::max<std::int64_t>(0, (*due - now_us() + 999) / 1000));
    pollfd waits[2] = {{fd->get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
    int ready = ::poll(waits, 2, timeout);
    if (ready < 0 && errno != EINTR) return report_failure(std::string("cannot wait: ") + std::strerror(errno));
    if (waits[1].revents) {
      if (!twin.has_recording()) return exit_ok;  // rules alone answer until stopped
      return report_failure("stopped before the end of the recording: " +
                            std::to_string(twin.replay()->answers_given()) + " of " +
                            std::to_string(twin.replay()->answers()) + " answers given");
    }
    if (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      ssize_t count = ::read(fd->get(), buffer, sizeof buffer);
      if (count > 0) {
        twin.receive(std::string_view(buffer, static_cast<std::size_t>(count)), now_us());
      } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
        return report_failure(link + " closed during the replay (was " + name + " removed?)");
      }
    }
  }
}

}  // namespace movri::ctl

// replay: plays a recording (and rules) at one side of a pair, as the
// program there would: it opens that side's link, sends each answer when its
// time comes, plays the recording's line changes through the service, and
// stops at the first byte the program sends that the recording does not hold.
// With --port it plays at that port instead, needs no service, and sets the
// lines with the port's own calls (which run and exec answer on their pairs).
// On a pair of the service, the service is told how the replay goes, for
// the window.

#include "app/ctl/ctl_commands.h"
#include "app/ctl/pair_names.h"
#include "app/ctl/replay_reporter.h"
#include "app/ctl/stop_signals.h"
#include "base/unique_fd.h"
#include "core/monitor/monitor_records.h"
#include "core/twins/twin.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/ioctl.h>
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

struct TwinFiles {
  std::optional<std::vector<TwinEntry>> recording;
  std::optional<TwinRules> rules;
};

Result<TwinFiles> read_twin_files(const CtlRequest& request) {
  TwinFiles files;
  if (request.recording) {
    auto text = file_text(*request.recording);
    if (!text) return Failure{text.error()};
    auto read = read_recording(*text);
    if (!read) return fail(*request.recording + ": " + read.error());
    files.recording = std::move(*read);
  }
  if (request.rules) {
    auto text = file_text(*request.rules);
    if (!text) return Failure{text.error()};
    auto read = read_rules(*text);
    if (!read) return fail(*request.rules + ": " + read.error());
    files.rules = std::move(*read);
  }
  return files;
}

using LinePlayer = std::function<Status<>(const LineEvent&)>;

// Plays at the open port until the recording's end, a difference or a stop;
// tells reporter (when there is one) how it goes.
int play(TwinFiles files, const CtlRequest& request, const std::string& label, const std::string& port,
         const LinePlayer& set_line, ReplayReporter* reporter) {
  block_stop_signals();
  UniqueFd stop = stop_signal_fd();
  auto fd = open_link(port);
  if (!fd) return report_failure(fd.error());
  LineSide side = request.side.value_or("b") == "a" ? LineSide::a : LineSide::b;
  Twin twin(std::move(files.recording), std::move(files.rules), side, request.at_once, now_us());
  // Every way out but the end and a difference is a replay stopped.
  auto stopped = [&](int status) {
    if (reporter) reporter->end(twin, "stopped");
    return status;
  };
  for (;;) {
    for (const auto& action : twin.take_due(now_us())) {
      auto played = action.line ? set_line(*action.line) : write_all(fd->get(), stop.get(), action.bytes);
      if (!played && played.error() == "stopped") break;
      if (!played) return stopped(report_failure("cannot play at " + port + ": " + played.error()));
    }
    if (auto difference = twin.difference()) {
      if (reporter) reporter->end(twin, "differed");
      std::fprintf(stderr, "movri-vsp-ctl: %s: %s\n", label.c_str(), difference_text(*difference).c_str());
      return exit_failed;
    }
    if (twin.finished()) {
      ::tcdrain(fd->get());  // the last answer leaves before the port is closed
      if (reporter) reporter->end(twin, "finished");
      std::size_t answers = twin.replay()->answers();
      std::printf("%s: the recording was played to its end (%zu answer%s)\n", label.c_str(), answers,
                  answers == 1 ? "" : "s");
      return exit_ok;
    }
    if (reporter) reporter->update(twin, now_us());
    std::optional<std::int64_t> wake = twin.next_due();
    if (auto report = reporter ? reporter->next_due(twin) : std::nullopt) wake = std::min(wake.value_or(*report), *report);
    int timeout = -1;
    if (wake) timeout = static_cast<int>(std::max<std::int64_t>(0, (*wake - now_us() + 999) / 1000));
    pollfd waits[2] = {{fd->get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
    int ready = ::poll(waits, 2, timeout);
    if (ready < 0 && errno != EINTR) return stopped(report_failure(std::string("cannot wait: ") + std::strerror(errno)));
    if (waits[1].revents) {
      if (!twin.has_recording()) return exit_ok;  // rules alone answer until stopped
      return stopped(report_failure("stopped before the end of the recording: " +
                                    std::to_string(twin.replay()->answers_given()) + " of " +
                                    std::to_string(twin.replay()->answers()) + " answers given"));
    }
    if (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      ssize_t count = ::read(fd->get(), buffer, sizeof buffer);
      if (count > 0) {
        twin.receive(std::string_view(buffer, static_cast<std::size_t>(count)), now_us());
      } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
        return stopped(report_failure(port + " closed during the replay"));
      }
    }
  }
}

}  // namespace

int replay_twin(ServiceClient& service, const CtlRequest& request) {
  const std::string& name = request.names.front();
  auto files = read_twin_files(request);
  if (!files) return report_failure(files.error());
  auto pairs = service.call("vsp_list_pairs");
  if (!pairs) return report_failure(pairs.error());
  auto id = find_pair_id(*pairs, name);
  if (!id) return report_failure(id.error());
  std::string side = request.side.value_or("b");
  const char* member = side == "a" ? "port_a" : "port_b";
  std::string link;
  for (const Json& pair : *pairs)
    if (pair.value("id", "") == *id && pair.value(member, Json()).is_string()) link = pair[member].get<std::string>();
  if (link.empty()) return report_failure(name + " has no link at side " + (side == "a" ? "A" : "B") + " to play at");
  bool has_lines = service.call("vsp_lines", Json{{"id", *id}}).ok();
  bool told_no_lines = false;
  auto set_line = [&](const LineEvent& event) -> Status<> {
    if (!has_lines) {
      if (!told_no_lines)
        std::fprintf(stderr, "movri-vsp-ctl: %s has no modem lines: the line changes are left out\n", name.c_str());
      told_no_lines = true;
      return Unit{};
    }
    Result<Json> done = Json();
    if (event.kind == LineEventKind::break_sent || (event.kind == LineEventKind::break_held && event.on))
      done = service.call("vsp_send_break", Json{{"id", *id}, {"side", side}});
    else if (event.kind != LineEventKind::break_held)
      done = service.call("vsp_set_lines", Json{{"id", *id}, {"side", side}, {std::string(line_event_name(event.kind)), event.on}});
    if (!done) return fail("cannot set the lines of " + name + ": " + done.error());
    return Unit{};
  };
  std::optional<ReplayReporter> reporter;
  if (request.recording) {
    Json pair{{"id", *id}, {"side", side}, {"file", std::filesystem::path(*request.recording).filename().string()}};
    reporter.emplace(service, name, std::move(pair));
  }
  return play(std::move(*files), request, name, link, set_line, reporter ? &*reporter : nullptr);
}

int replay_at_port(const CtlRequest& request) {
  auto files = read_twin_files(request);
  if (!files) return report_failure(files.error());
  const std::string& port = *request.port;
  bool told_no_lines = false;
  bool told_no_ri = false;
  // The port's own calls: under run or exec they reach the pair's lines.
  auto set_line = [&](const LineEvent& event) -> Status<> {
    if (told_no_lines) return Unit{};
    int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    UniqueFd held(fd);
    int bits = event.kind == LineEventKind::dtr ? TIOCM_DTR : TIOCM_RTS;
    int done = 0;
    if (event.kind == LineEventKind::dtr || event.kind == LineEventKind::rts)
      done = ::ioctl(fd, event.on ? TIOCMBIS : TIOCMBIC, &bits);
    else if (event.kind == LineEventKind::break_sent || (event.kind == LineEventKind::break_held && event.on))
      done = ::tcsendbreak(fd, 0);
    // A program cannot set its own RI; a pseudo-terminal outside run and exec has no modem lines.
    if (event.kind == LineEventKind::ri) {
      if (!told_no_ri) std::fprintf(stderr, "movri-vsp-ctl: %s: a program cannot set RI: it is left out\n", port.c_str());
      told_no_ri = true;
      return Unit{};
    }
    if (done != 0 && (errno == ENOTTY || errno == EINVAL)) {
      std::fprintf(stderr, "movri-vsp-ctl: %s has no modem lines: the line changes are left out\n", port.c_str());
      told_no_lines = true;
      return Unit{};
    }
    if (done != 0) return fail("cannot set its lines: " + std::string(std::strerror(errno)));
    return Unit{};
  };
  return play(std::move(*files), request, port, port, set_line, nullptr);
}

}  // namespace movri::ctl

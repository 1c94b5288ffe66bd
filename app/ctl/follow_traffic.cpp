// monitor: the pair's traffic as it passes, as text lines or one direction's
// raw bytes, until SIGINT, SIGTERM or SIGHUP, or until the reader of its
// output goes away (`| head`). A monitor switched on here is switched off
// again however it ends, but for SIGKILL.

#include "app/ctl/ctl_commands.h"
#include "app/ctl/pair_names.h"
#include "app/ctl/stop_signals.h"
#include "app/ctl/traffic_printer.h"


#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace movri::ctl {
namespace {

bool pair_listed(const Json& pairs, const std::string& id) {
  for (const Json& pair : pairs) {
    if (pair.value("id", "") == id) return true;
  }
  return false;
}

// A stop (a signal, the reader gone) ends the command as asked; any other failure says why.
int ended(const ServiceClient& service, const std::string& error) {
  return service.stopped() ? exit_ok : report_failure(error);
}

}  // namespace

int follow_traffic(ServiceClient& service, const CtlRequest& request) {
  const std::string& name = request.names.front();
  // A reader gone away shows as an error on stdout (poll, or EPIPE on a write), not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  block_stop_signals(SIGHUP);
  UniqueFd signals = stop_signal_fd(SIGHUP);
  service.stop_when(signals.get(), POLLIN);
  service.stop_when(STDOUT_FILENO, 0);

  auto pairs = service.call("vsp_list_pairs");
  if (!pairs) return ended(service, pairs.error());
  auto id = find_pair_id(*pairs, name);
  if (!id) return report_failure(id.error());

  service.keep_events(true);
  auto monitors = service.call("vsp_monitor_status");
  if (!monitors) return ended(service, monitors.error());
  std::optional<Json> found;
  for (const Json& status : *monitors) {
    if (status.value("id", "") != *id) continue;
    // Starting would throw the kept capture away, and following a held monitor shows nothing.
    if (!status.value("recording", true))
      return report_failure("the traffic monitor of " + name +
                            " was stopped and keeps its capture: save or clear it first");
    found = status;
  }
  // Left as it was found: a monitor started here stops when this ends,
  // also when its start had no answer (the service may make it later).
  bool started_here = !found;
  auto leave = [&](int status) {
    if (started_here) {
      service.forget_stops();
      service.call("vsp_monitor_stop", Json{{"id", *id}});
    }
    return status;
  };
  if (started_here) {
    auto started = service.call("vsp_monitor_start", Json{{"id", *id}});
    if (!started && !service.stopped() && !service.timed_out()) return report_failure(started.error());
    if (!started) return leave(ended(service, started.error()));
    found = *started;
  }
  std::uint64_t next_seq = found->value("next_seq", std::uint64_t{0});
  // An empty ring starts where its dropped bytes end; a kept one somewhere unknown until an event says.
  std::optional<std::uint64_t> bytes_before;
  if (found->value("first_seq", std::uint64_t{0}) == next_seq)
    bytes_before = found->value("dropped_bytes", std::uint64_t{0});

  TrafficPrinter printer(service, *id, name, request.raw, next_seq, bytes_before);
  while (!printer.output_closed()) {
    auto event = service.next_event(service.answer_wait());
    if (!event) return leave(report_failure(event.error()));
    if (!*event && service.stopped()) return leave(exit_ok);
    if (!*event) {
      // The pairs' figures come every second: so long a silence asks whether the service still answers.
      if (auto alive = service.call("vsp_monitor_status"); !alive) return leave(ended(service, alive.error()));
      continue;
    }
    const Json& message = **event;
    std::string kind = message.value("event", "");
    if (kind == "vsp:stats" && !pair_listed(message.value("payload", Json::array()), *id)) {
      started_here = false;
      return report_failure("the pair " + name + " was removed");
    }
    if (kind != "vsp:traffic") continue;
    for (const Json& slice : message.value("payload", Json::array())) {
      if (slice.value("id", "") != *id) continue;
      if (auto shown = printer.slice(slice); !shown) return leave(ended(service, shown.error()));
    }
  }
  return leave(exit_ok);
}

}  // namespace movri::ctl

// monitor: the pair's traffic as it passes, as text lines or one direction's
// raw bytes, until SIGINT or SIGTERM. Chunks that no event carried are read
// back from the pair's ring; what the ring lost before they could be read is
// said as such.

#include "app/ctl/ctl_commands.h"
#include "app/ctl/pair_names.h"
#include "app/ctl/stop_signals.h"
#include "base/base64.h"
#include "core/monitor/capture_file.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace movri::ctl {
namespace {

// Missing fields fall back to zero, and a dir other than "b_to_a" reads as a_to_b. Data that does
// not decode becomes empty, so the chunk still takes its place in the sequence.
TrafficChunk chunk_from_json(const Json& json) {
  TrafficChunk chunk;
  chunk.seq = json.value("seq", std::uint64_t{0});
  chunk.dir = json.value("dir", "") == "b_to_a" ? TrafficDirection::b_to_a : TrafficDirection::a_to_b;
  chunk.time_us = json.value("time_us", std::int64_t{0});
  chunk.data = base64_decode(json.value("data", "")).value_or("");
  return chunk;
}

// Shows one pair's chunks in sequence order. expected_ is the next number to show: a lower one is
// skipped, a higher one means a gap, which catch_up fills from the ring and lost reports where it
// can't. With expected_ at 5 and an event bringing chunk 8, the ring is asked for 5, 6 and 7
// before 8 is shown.
class TrafficPrinter {
 public:
  TrafficPrinter(ServiceClient& service, std::string id, std::string name, std::optional<RawDirection> raw,
                 std::uint64_t next_seq)
      : service_(service), id_(std::move(id)), name_(std::move(name)), raw_(raw), expected_(next_seq) {}

  // The chunks of one vsp:traffic slice, after any the events skipped.
  Status<> slice(const Json& slice) {
    for (const Json& json : slice.value("chunks", Json::array())) {
      std::uint64_t seq = json.value("seq", std::uint64_t{0});
      if (seq < expected_) continue;
      if (seq > expected_) {
        // On success expected_ equals seq, whether the ring had the chunks or lost() counted them.
        if (auto caught = catch_up(seq); !caught) return caught;
      }
      if (seq < expected_) continue;
      if (auto shown = show(chunk_from_json(json)); !shown) return shown;
    }
    // Into a pipe stdout is fully buffered, so without this the lines would come late.
    std::fflush(stdout);
    return Unit{};
  }

  bool output_closed() const { return output_closed_; }

 private:
  // Reads the chunks from expected_ up to (not including) until from the ring.
  Status<> catch_up(std::uint64_t until) {
    // show() moves expected_ on, so each round asks for what is still missing. An empty answer, or
    // one without more, ends the reading, and the rest of the gap counts as lost.
    while (expected_ < until) {
      auto read = service_.call("vsp_monitor_read", Json{{"id", id_}, {"from", expected_}});
      if (!read) return fail(read.error());
      Json chunks = read->value("chunks", Json::array());
      if (chunks.empty()) break;
      for (const Json& json : chunks) {
        std::uint64_t seq = json.value("seq", std::uint64_t{0});
        // The chunk numbered until is left to the caller, which shows it from the event.
        if (seq < expected_ || seq >= until) continue;
        if (auto shown = show(chunk_from_json(json)); !shown) return shown;
      }
      if (!read->value("more", false)) break;
    }
    if (expected_ < until) lost(until);
    return Unit{};
  }

  // In raw mode the notice goes to stderr, since stdout must carry nothing but the pair's bytes.
  // With expected_ at 5 and until at 8 it reports 3 chunks.
  void lost(std::uint64_t until) {
    std::fprintf(raw_ ? stderr : stdout, "-- %s: %llu chunks lost before they could be read --\n", name_.c_str(),
                 static_cast<unsigned long long>(until - expected_));
    expected_ = until;
  }

  Status<> show(const TrafficChunk& chunk) {
    // Catches a hole inside a ring answer: asked from 5, a ring whose oldest chunk is 7 has lost
    // 2.
    if (chunk.seq > expected_) lost(chunk.seq);
    expected_ = chunk.seq + 1;
    if (!raw_) {
      std::printf("%s\n", capture_line(chunk).c_str());
      return Unit{};
    }
    // True when both sides are a_to_b or neither is. An unwanted chunk has already moved
    // expected_, so it is not taken for a lost one.
    bool wanted = (*raw_ == RawDirection::a_to_b) == (chunk.dir == TrafficDirection::a_to_b);
    if (wanted) return write_raw(chunk.data);
    return Unit{};
  }

  // Writes straight to the descriptor and goes on after a partial write. A failed write is no
  // error to the caller: it sets output_closed_, which ends the loop in follow_traffic.
  Status<> write_raw(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) {
        output_closed_ = true;  // the reader went away: nothing more to do
        return Unit{};
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return Unit{};
  }

  ServiceClient& service_;
  std::string id_;
  std::string name_;
  std::optional<RawDirection> raw_;
  std::uint64_t expected_;
  bool output_closed_ = false;
};

bool pair_listed(const Json& pairs, const std::string& id) {
  for (const Json& pair : pairs) {
    if (pair.value("id", "") == id) return true;
  }
  return false;
}

}  // namespace

int follow_traffic(ServiceClient& service, const CtlRequest& request) {
  const std::string& name = request.names.front();
  // A write to a closed pipe then fails with an error that write_raw can see, instead of ending
  // the process before the monitor is stopped.
  std::signal(SIGPIPE, SIG_IGN);
  block_stop_signals();
  UniqueFd stop = stop_signal_fd();

  auto pairs = service.call("vsp_list_pairs");
  if (!pairs) return report_failure(pairs.error());
  auto id = find_pair_id(*pairs, name);
  if (!id) return report_failure(id.error());

  // Must come before the status call: chunks that pass between its answer and the first next_event
  // are then queued. Those numbered below next_seq are skipped by the printer.
  service.keep_events(true);
  auto monitors = service.call("vsp_monitor_status");
  if (!monitors) return report_failure(monitors.error());
  std::optional<std::uint64_t> next_seq;
  for (const Json& status : *monitors) {
    if (status.value("id", "") != *id) continue;
    // Starting would throw the kept capture away, and following a held monitor shows nothing.
    if (!status.value("recording", true))
      return report_failure("the traffic monitor of " + name +
                            " was stopped and keeps its capture: save or clear it first");
    next_seq = status.value("next_seq", std::uint64_t{0});
  }
  // Left as it was found: a monitor started here stops when this ends.
  bool started_here = !next_seq;
  if (started_here) {
    auto started = service.call("vsp_monitor_start", Json{{"id", *id}});
    if (!started) return report_failure(started.error());
    next_seq = started->value("next_seq", std::uint64_t{0});
  }

  TrafficPrinter printer(service, *id, name, request.raw, *next_seq);
  int status = exit_ok;
  while (!printer.output_closed()) {
    auto event = service.next_event(stop.get());
    if (!event) {
      status = report_failure(event.error());
      break;
    }
    if (!*event) break;  // SIGINT or SIGTERM
    const Json& message = **event;
    std::string kind = message.value("event", "");
    // The stats payload serves as the list of present pairs, so an id missing from it means the
    // pair is gone.
    if (kind == "vsp:stats" && !pair_listed(message.value("payload", Json::array()), *id)) {
      status = report_failure("the pair " + name + " was removed");
      // With the pair gone there is no monitor left to stop.
      started_here = false;
      break;
    }
    if (kind != "vsp:traffic") continue;
    for (const Json& slice : message.value("payload", Json::array())) {
      // One event can carry slices of several pairs.
      if (slice.value("id", "") != *id) continue;
      if (auto shown = printer.slice(slice); !shown) return report_failure(shown.error());
    }
  }
  // The answer is ignored, so the exit status stays that of the following itself.
  if (started_here) service.call("vsp_monitor_stop", Json{{"id", *id}});
  return status;
}

}  // namespace movri::ctl

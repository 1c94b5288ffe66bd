#include "app/vsp/traffic_broadcaster.h"

#include "base/free_memory.h"
#include "core/manager.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace movri {

namespace {

constexpr auto event_pause = std::chrono::milliseconds(100);  // ten events a second at most

using Cursors = std::map<std::string, std::uint64_t>;

// A held monitor records nothing more: it is followed only until the chunks
// it took before the hold are sent. One the broadcaster never followed has
// none of its own to send (its consumer reads the ring).
bool followed(const MonitorStatus& status, const Cursors& cursors) {
  if (status.recording) return true;
  auto known = cursors.find(status.id);
  return known != cursors.end() && known->second < status.state.next_seq;
}

std::vector<MonitorStatus> to_follow(const PairManager& manager, const Cursors& cursors) {
  std::vector<MonitorStatus> statuses = manager.monitor_status();
  std::erase_if(statuses, [&](const MonitorStatus& status) { return !followed(status, cursors); });
  return statuses;
}

// Per pair, at most bytes_per_pair of the chunks from its cursor on, the
// newest when more wait; the cursors move past them.
std::vector<MonitorSlice> next_slices(const PairManager& manager, const std::vector<MonitorStatus>& monitored,
                                      Cursors& cursors) {
  Cursors next_cursors;
  std::vector<MonitorSlice> slices;
  for (const auto& status : monitored) {
    auto known = cursors.find(status.id);
    // A cursor beyond the pair's numbers belongs to an earlier pair of that id.
    bool fresh = known == cursors.end() || known->second > status.state.next_seq;
    std::uint64_t from = fresh ? status.state.first_seq : known->second;
    next_cursors[status.id] = from;
    if (from >= status.state.next_seq) continue;
    // Stopped or removed since the status was taken: the pair drops out.
    // A consumer further behind than one event carries skips to the newest
    // bytes: after a burst the window shows what moves now, not what moved
    // half a minute ago. The event says how much it skipped.
    auto slice = manager.monitor_read_newest(status.id, from, TrafficBroadcaster::bytes_per_pair);
    if (!slice || slice->slice.chunks.empty()) continue;
    next_cursors[status.id] = slice->slice.chunks.back().seq + 1;
    slices.push_back(std::move(*slice));
  }
  cursors = std::move(next_cursors);
  return slices;
}

void emit_slices(EventSink& events, const std::vector<MonitorSlice>& slices) {
  if (slices.empty()) return;
  try {
    Json payload = Json::array();
    for (const auto& slice : slices) {
      Json each = to_json(slice);
      each["skipped_bytes"] = slice.slice.skipped_bytes;
      each["bytes_before"] = slice.slice.bytes_before;
      payload.push_back(std::move(each));
    }
    events.emit("vsp:traffic", std::move(payload));
  } catch (...) {
    // A lost event leaves a gap in seq that the consumer reads back with vsp_monitor_read.
  }
}

}  // namespace

TrafficBroadcaster::TrafficBroadcaster(Runtime& runtime, std::shared_ptr<PairManager> manager, EventSink& events)
    : runtime_(runtime), manager_(std::move(manager)), events_(events) {}

void TrafficBroadcaster::monitor_started() {
  if (running_.exchange(true)) return;
  asio::co_spawn(runtime_.io(), broadcast(shared_from_this()), asio::detached);
}

asio::awaitable<void> TrafficBroadcaster::broadcast(std::shared_ptr<TrafficBroadcaster> self) {
  PairManager& manager = *self->manager_;
  // Per pair, the sequence number of the first chunk not sent yet.
  Cursors cursors;
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (;;) {
    // The last event's slices, text and copies for each client are freed by
    // now (the writers had the pause to send them): megabytes with many
    // pairs, on whichever worker built them.
    give_free_memory_back();
    std::vector<MonitorStatus> monitored = to_follow(manager, cursors);
    if (monitored.empty()) {
      self->running_.store(false);
      // A monitor switched on before that store found the broadcaster still
      // running and left it to carry on: look once more.
      if (to_follow(manager, cursors).empty() || self->running_.exchange(true)) co_return;
      continue;
    }

    // Nobody to take an event (the service between clients): nothing is read
    // nor built, and the first listener gets what was not sent yet of the
    // pairs still recording. A held one's last chunks went to nobody: it is
    // not followed further, so it keeps no timer running.
    if (self->events_.listened()) {
      emit_slices(self->events_, next_slices(manager, monitored, cursors));
    } else {
      for (const auto& status : monitored)
        if (!status.recording) cursors.erase(status.id);
    }
    pause.expires_after(event_pause);
    auto [stopped] = co_await pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (stopped) co_return;
  }
}

}  // namespace movri

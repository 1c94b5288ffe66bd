#include "app/vsp/stats_broadcaster.h"

#include "app/vsp/lines_event.h"
#include "app/vsp/serial_event.h"
#include "core/manager.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>

namespace movri {

namespace {

asio::awaitable<void> broadcast_stats(std::shared_ptr<PairManager> manager, EventSink& events,
                                      std::shared_ptr<LinesEvent> lines) {
  manager->list_pairs();  // refreshes the driver-provided records once; snapshots never do
  asio::steady_timer pause(co_await asio::this_coro::executor);
  SerialStateEvent serial;
  for (;;) {
    // Each lock is held only for its copy, one after the other.
    std::vector<PairRecord> pairs = manager->records();
    try {
      events.emit("vsp:stats", to_json(pairs));
    } catch (...) {
      // A lost event is replaced by the next one in a second.
    }
    try {
      serial.emit_if_changed(*manager, events);
      lines->emit_if_changed(*manager, events);
    } catch (...) {
      // Not counted as emitted: the next tick sends the state again.
    }
    // A delay after the emission, not a fixed rate: a slow emission delays
    // the next one instead of causing two.
    pause.expires_after(std::chrono::seconds(1));
    auto [stopped] = co_await pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (stopped) co_return;
  }
}

}  // namespace

void start_stats_broadcaster(Runtime& runtime, std::shared_ptr<PairManager> manager, EventSink& events,
                             std::shared_ptr<LinesEvent> lines) {
  asio::co_spawn(runtime.io(), broadcast_stats(std::move(manager), events, std::move(lines)), asio::detached);
}

}  // namespace movri

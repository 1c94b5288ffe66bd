/*
 * Builds the callback that passes a line change on, first to the listener and then, as separate
 * events, to the traffic monitor.
 */
#include "core/monitor/line_observer.h"

#include "core/monitor/line_events.h"

namespace movri {

PairLines::Observer line_observer(std::shared_ptr<TrafficMonitor> monitor,
                                  std::shared_ptr<ChangeListener> lines_changed) {
  return [monitor = std::move(monitor), lines_changed = std::move(lines_changed)](const ModemLines& before,
                                                                                 const ModemLines& after) {
    // Comes before the recording test, so the listener also hears of changes while the monitor is
    // off or held.
    if (lines_changed) lines_changed->notify();
    if (!monitor->on()) return;
    LineEvents made = line_events(before, after);
    for (std::size_t i = 0; i < made.count; ++i) monitor->record_line(made.events[i].from, made.events[i].event);
  };
}

}  // namespace movri

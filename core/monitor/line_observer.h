#pragma once
// What watches a pair's modem lines for its traffic monitor and the
// `vsp:lines` event: every change is told at once, and goes into the monitor
// where it happened among the bytes. PTY and remote pairs alike.

#include "core/change_listener.h"
#include "core/lines/pair_lines.h"
#include "core/monitor/traffic_monitor.h"

#include <memory>

namespace movri {

// lines_changed may be null.
PairLines::Observer line_observer(std::shared_ptr<TrafficMonitor> monitor,
                                  std::shared_ptr<ChangeListener> lines_changed);

}  // namespace movri

#pragma once
// The "vsp:lines" event: every PTY pair's vsp_lines record, as an array, each
// time it differs from the one emitted last. A change of a pair's modem lines
// asks for it at once (Application posts it); the statistics tick asks too,
// so one lost is sent again within a second.

#include "app/commands/event_sink.h"
#include "base/json.h"

#include <mutex>

namespace movri {

class PairManager;

class LinesEvent {
 public:
  void emit_if_changed(const PairManager& manager, EventSink& events);

 private:
  // Both runtime workers may ask at once: the same state is told once, in order.
  std::mutex mutex_;
  Json last_ = Json::array();  // before the first pair there is nothing to tell
};

}  // namespace movri

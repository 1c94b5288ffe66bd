#pragma once
// The "vsp:lines" event: every PTY pair's vsp_lines record, as an array, each
// time it differs from the one emitted last. The statistics tick drives it,
// so a change of a pair's modem lines shows within a second.

#include "app/commands/event_sink.h"
#include "base/json.h"

namespace movri {

class PairManager;

class LinesEvent {
 public:
  void emit_if_changed(const PairManager& manager, EventSink& events);

 private:
  Json last_ = Json::array();  // before the first pair there is nothing to tell
};

}  // namespace movri

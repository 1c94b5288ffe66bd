#pragma once
// The "vsp:serial" event: the whole vsp_serial_state array, each time it
// differs from the one emitted last. The statistics tick drives it, so a
// change a program makes to its line shows within a second.

#include "app/commands/event_sink.h"
#include "base/json.h"

namespace movri {

class PairManager;

class SerialStateEvent {
 public:
  // Reads every PTY pair's state; emits it if it changed since the last emission.
  void emit_if_changed(const PairManager& manager, EventSink& events);

 private:
  Json last_ = Json::array();  // before the first pair there is nothing to tell
};

}  // namespace movri

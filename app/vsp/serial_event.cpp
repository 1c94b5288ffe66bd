#include "app/vsp/serial_event.h"

#include "core/manager.h"

namespace movri {

void SerialStateEvent::emit_if_changed(const PairManager& manager, EventSink& events) {
  Json states = to_json(manager.serial_states());
  if (states == last_) return;
  events.emit("vsp:serial", states);
  last_ = std::move(states);  // only once emitted: a lost event is tried again at the next tick
}

}  // namespace movri

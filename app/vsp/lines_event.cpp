#include "app/vsp/lines_event.h"

#include "core/lines/lines_json.h"
#include "core/manager.h"

namespace movri {

void LinesEvent::emit_if_changed(const PairManager& manager, EventSink& events) {
  std::lock_guard lock(mutex_);
  Json all = Json::array();
  for (const auto& [id, lines] : manager.pair_lines()) all.push_back(lines_to_json(id, lines));
  if (all == last_) return;
  events.emit("vsp:lines", all);
  last_ = std::move(all);  // only once emitted: a lost event is tried again at the next tick
}

}  // namespace movri

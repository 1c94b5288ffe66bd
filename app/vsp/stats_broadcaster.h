#pragma once
// The once-a-second "vsp:stats" event: every pair with its live counters;
// after each, "vsp:serial" when the pairs' line settings changed.

#include "app/commands/event_sink.h"
#include "app/commands/runtime.h"

#include <memory>

namespace movri {

class LinesEvent;
class PairManager;

// Spawns the broadcaster on the runtime and detaches it: one full listing,
// then a snapshot emitted as "vsp:stats" right away and again 1 s after each
// emission, for as long as the runtime runs. events must outlive the runtime.
// lines: the vsp:lines emitter, shared with whoever also emits it on a change.
void start_stats_broadcaster(Runtime& runtime, std::shared_ptr<PairManager> manager, EventSink& events,
                             std::shared_ptr<LinesEvent> lines);

}  // namespace movri

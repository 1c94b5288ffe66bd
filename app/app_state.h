#pragma once
// The program's only managed state: the shared handle to the pair manager,
// and the "vsp:traffic" broadcaster that monitor commands wake.

#include <memory>

namespace movri {

class PairManager;
class TrafficBroadcaster;

struct AppState {
  std::shared_ptr<PairManager> manager;
  std::shared_ptr<TrafficBroadcaster> traffic;  // none where no events are wanted
};

}  // namespace movri

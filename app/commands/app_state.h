#pragma once
// The program's only managed state: the shared handle to the pair manager.

#include <memory>

namespace movri {

class PairManager;

struct AppState {
  std::shared_ptr<PairManager> manager;
};

}  // namespace movri

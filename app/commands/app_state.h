#pragma once
// The program's only managed state: the shared handles to the pair manager,
// the saved pairs and the pair sides served to the network.

#include <memory>

namespace movri {

class PairManager;
class SavedPairs;
class ServedPorts;

struct AppState {
  std::shared_ptr<PairManager> manager;
  std::shared_ptr<SavedPairs> saved_pairs;
  std::shared_ptr<ServedPorts> served;
};

}  // namespace movri

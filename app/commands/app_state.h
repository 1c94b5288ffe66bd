#pragma once
// The program's only managed state: the shared handles to the pair manager
// and to the saved pairs.

#include <memory>

namespace movri {

class PairManager;
class SavedPairs;

struct AppState {
  std::shared_ptr<PairManager> manager;
  std::shared_ptr<SavedPairs> saved_pairs;
};

}  // namespace movri

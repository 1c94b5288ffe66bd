#pragma once
// The program's only managed state: the shared handles to the pair manager,
// the saved pairs, the pair sides served to the network and the last
// report of each pair's replay.

#include <memory>

namespace movri {

class PairManager;
class SavedPairs;
class ServedPorts;
class ReplayReports;

struct AppState {
  std::shared_ptr<PairManager> manager;
  std::shared_ptr<SavedPairs> saved_pairs;
  std::shared_ptr<ServedPorts> served;
  std::shared_ptr<ReplayReports> replays;
};

}  // namespace movri

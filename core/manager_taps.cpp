// The pair manager's taps: each pair keeps its own, so they go with it.

#include "core/manager.h"

namespace movri {

Result<TapRecord, VspError> PairManager::share(std::string_view id, std::optional<LineSide> side, bool read_only) {
  // Stays empty unless with_pair finds the pair and runs the lambda, so an empty value means no
  // such pair. An error from the pair itself arrives as a filled optional holding a failed Result,
  // and is passed on unchanged.
  std::optional<Result<TapRecord, VspError>> shared;
  table_.with_pair(id, [&](Pair& pair) { shared = pair.share(side, read_only); });
  if (!shared) return Failure{pair_not_found(std::string(id))};
  return std::move(*shared);
}

Result<TapRecord, VspError> PairManager::share_as(std::string_view id, std::string_view tap,
                                                 std::optional<LineSide> side, bool read_only) {
  // Two layers again: the optional tells whether the pair was found, the Result inside it whether
  // the pair accepted this tap id.
  std::optional<Result<TapRecord, VspError>> shared;
  table_.with_pair(id, [&](Pair& pair) { shared = pair.share_as(tap, side, read_only); });
  if (!shared) return Failure{pair_not_found(std::string(id))};
  return std::move(*shared);
}

Status<VspError> PairManager::unshare(std::string_view id, std::string_view tap) {
  std::optional<Status<VspError>> removed;
  table_.with_pair(id, [&](Pair& pair) { removed = pair.unshare(tap); });
  // Tests the optional, not the Status in it: a removal that the pair refused still goes out
  // through the last line with its own reason.
  if (!removed) return Failure{pair_not_found(std::string(id))};
  return std::move(*removed);
}

Result<LinesClaim, VspError> PairManager::claim_lines(std::string_view id, LineSide side, std::string_view link,
                                                    pid_t holder) {
  std::optional<Result<LinesClaim, VspError>> claimed;
  table_.with_pair(id, [&](Pair& pair) { claimed = pair.claim_lines(side, link, holder); });
  if (!claimed) return Failure{pair_not_found(std::string(id))};
  return std::move(*claimed);
}

std::vector<TapRecord> PairManager::taps() const {
  std::vector<TapRecord> all;
  // Taps come out grouped by pair, in the order the table visits them; a pair without taps adds
  // nothing.
  table_.each([&](const Pair& pair) {
    for (auto& record : pair.taps()) all.push_back(std::move(record));
  });
  return all;
}

}  // namespace movri

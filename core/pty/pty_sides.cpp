#include "core/pty/pty_sides.h"

namespace movri {

PtySides::PtySides(asio::io_context& io, LinkClaim link_a, LinkClaim link_b, UniqueFd slave_a, UniqueFd slave_b)
    : lines_{std::make_shared<PtyLine>(io, std::move(link_a), std::move(slave_a)),
             std::make_shared<PtyLine>(io, std::move(link_b), std::move(slave_b))} {}

void PtySides::hang_up(LineSide side, std::chrono::milliseconds down, PairBridge* bridge,
                       std::function<void()> line_back) {
  lines_[index(side)]->hang_up(
      down, [bridge, side](UniqueFd master) { return BridgeThread::replace_master_here(bridge, side, std::move(master)); },
      std::move(line_back));
}

void PtySides::close() {
  for (auto& line : lines_) line->close();
}

void PtySides::release() {
  for (auto& line : lines_) line->release();
}

}  // namespace movri

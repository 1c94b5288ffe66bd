#pragma once
// A PTY pair's two sides as programs find them: each side's link and the
// pair's own slave, and the hang-up of a side (see PtyLine), whose master
// is on the pair's bridge.

#include "base/unique_fd.h"
#include "core/bridge/bridge_thread.h"
#include "core/lines/modem_lines.h"
#include "core/pty/link_claim.h"
#include "core/pty/pty_line.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace movri {

class PtySides {
 public:
  PtySides(asio::io_context& io, LinkClaim link_a, LinkClaim link_b, UniqueFd slave_a, UniqueFd slave_b);

  // The link's path: the same for the pair's whole life.
  const std::filesystem::path& link(LineSide side) const { return lines_[index(side)]->link(); }
  // The pair's own slave of the side: the same descriptor number for the
  // pair's whole life, whichever terminal it is now.
  int slave(LineSide side) const { return lines_[index(side)]->slave(); }
  // That descriptor itself, for whoever must reach the side's terminal and
  // may outlive the pair (it stays open while they hold it).
  std::shared_ptr<const UniqueFd> slave_handle(LineSide side) const { return lines_[index(side)]->slave_handle(); }

  // On the bridge thread: hangs the side up and brings its line back after
  // down; the bridge must be running (the pair not yet closed, which is
  // checked under the side's lock). line_back is called once the line is
  // back, or at once when no new terminal could be had (the line then stays up).
  void hang_up(LineSide side, std::chrono::milliseconds down, PairBridge* bridge, std::function<void()> line_back);

  // From now on hang-ups and lines coming back do nothing; before the
  // bridge stops, so that none can reach it after.
  void close();
  // Once closed: removes both links (each only while it still leads to the
  // pair's own terminal) and their lock files, closes the slaves and the
  // terminals of hang-ups under way.
  void release();

 private:
  static std::size_t index(LineSide side) { return side == LineSide::a ? 0 : 1; }

  std::array<std::shared_ptr<PtyLine>, 2> lines_;
};

}  // namespace movri

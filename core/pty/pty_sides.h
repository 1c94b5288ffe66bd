#pragma once
// A PTY pair's two sides as programs find them: each side's link and the
// pair's own slave, and the hang-up of a side. A hang-up closes the side's
// master, which is what the kernel turns into a real hang-up for every
// descriptor open on its slave (end of file, EIO, POLLHUP, SIGHUP to a
// controlling terminal's group); a fresh pseudo-terminal, with the old one's
// settings, takes the master's place on the bridge at once, and the link
// leads to it once the line is back.
//
// Shared with the hang-ups under way on the bridge thread, which may come
// back after the pair is gone: everything here is under one lock, and once
// closed a hang-up does nothing.

#include "base/unique_fd.h"
#include "core/bridge/bridge_thread.h"
#include "core/lines/modem_lines.h"
#include "core/pty/link_claim.h"

#include <asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace movri {

class PtySides : public std::enable_shared_from_this<PtySides> {
 public:
  PtySides(asio::io_context& io, LinkClaim link_a, LinkClaim link_b, UniqueFd slave_a, UniqueFd slave_b);

  // The link's path: the same for the pair's whole life.
  const std::filesystem::path& link(LineSide side) const { return sides_[index(side)].link.link(); }
  // The pair's own slave of the side: the same descriptor number for the
  // pair's whole life, whichever terminal it is now (see line_back).
  int slave(LineSide side) const { return slave_numbers_[index(side)]; }
  // That descriptor itself, for whoever must reach the side's terminal and
  // may outlive the pair (it stays open while they hold it).
  std::shared_ptr<const UniqueFd> slave_handle(LineSide side) const { return sides_[index(side)].slave; }

  // On the bridge thread: hangs the side up and brings its line back after
  // down; the bridge must be running (the pair not yet closed, which is
  // checked here under the lock). line_back is called once the line is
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
  struct Side {
    LinkClaim link;
    std::shared_ptr<UniqueFd> slave;
    UniqueFd fresh;  // while the line is down: the new terminal's slave
    std::string fresh_path;
    std::shared_ptr<asio::steady_timer> down;  // until the line is back
  };
  static std::size_t index(LineSide side) { return side == LineSide::a ? 0 : 1; }
  void bring_back(LineSide side);

  asio::io_context& io_;
  std::mutex mutex_;
  bool closed_ = false;
  std::array<Side, 2> sides_;
  std::array<int, 2> slave_numbers_;
};

}  // namespace movri

#pragma once
// One side of ours that a program opens as a serial port: its link and the
// pseudo-terminal slave it leads to, and the hang-up of that side. A hang-up
// closes the side's master, which is what the kernel turns into a real
// hang-up for every descriptor open on its slave (end of file, EIO, POLLHUP,
// SIGHUP to a controlling terminal's group); a fresh pseudo-terminal, with
// the old one's settings, takes the master's place at once (the caller puts
// it where the old master was), and the link leads to it once the line is back.
//
// Shared with the hang-ups under way on the thread that carries the side's
// bytes, which may come back after the pair is gone: everything here is
// under one lock, and once closed a hang-up does nothing.

#include "base/unique_fd.h"
#include "core/pty/link_claim.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace movri {

class PtyLine : public std::enable_shared_from_this<PtyLine> {
 public:
  // Takes the master's place, closing the old one; false when it could not
  // (the old master then stays, and the line with it).
  using MasterSwap = std::function<bool(UniqueFd fresh_master)>;

  // io is the thread that carries the side's bytes; the hang-ups run there.
  PtyLine(asio::io_context& io, LinkClaim link, UniqueFd slave);

  // The link's path: the same for the pair's whole life.
  const std::filesystem::path& link() const { return link_.link(); }
  // The pair's own slave: the same descriptor number for the pair's whole
  // life, whichever terminal it is now (see the hang-up).
  int slave() const { return slave_number_; }
  // That descriptor itself, for whoever must reach the side's terminal and
  // may outlive the pair (it stays open while they hold it).
  std::shared_ptr<const UniqueFd> slave_handle() const { return slave_; }

  // On io's thread: hangs the side up and brings its line back after down.
  // swap_master is called under the lock, and only while not closed, so it
  // may reach what lives until close(). line_back is called once the line
  // is back, or at once when there was no hang-up (the line then stays up).
  void hang_up(std::chrono::milliseconds down, const MasterSwap& swap_master, std::function<void()> line_back);

  // From now on hang-ups and lines coming back do nothing.
  void close();
  // Once closed: removes the link (only while it still leads to the side's
  // own terminal) and its lock file, closes the slave and the terminal of a
  // hang-up under way.
  void release();

 private:
  void bring_back();

  asio::io_context& io_;
  std::mutex mutex_;
  bool closed_ = false;
  LinkClaim link_;
  std::shared_ptr<UniqueFd> slave_;
  int slave_number_;
  UniqueFd fresh_;  // while the line is down: the new terminal's slave
  std::string fresh_path_;
  std::shared_ptr<asio::steady_timer> down_;  // until the line is back
};

}  // namespace movri

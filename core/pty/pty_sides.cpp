#include "core/pty/pty_sides.h"

#include "core/pty/pty_endpoint.h"

#include <asio/post.hpp>

#include <termios.h>
#include <unistd.h>

namespace movri {

PtySides::PtySides(asio::io_context& io, LinkClaim link_a, LinkClaim link_b, UniqueFd slave_a, UniqueFd slave_b)
    : io_(io),
      sides_{Side{std::move(link_a), std::make_shared<UniqueFd>(std::move(slave_a)), {}, {}, {}},
             Side{std::move(link_b), std::make_shared<UniqueFd>(std::move(slave_b)), {}, {}, {}}},
      slave_numbers_{sides_[0].slave->get(), sides_[1].slave->get()} {}

void PtySides::hang_up(LineSide side, std::chrono::milliseconds down, PairBridge* bridge,
                       std::function<void()> line_back) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  Side& hung = sides_[index(side)];
  if (hung.down) return;  // already down
  auto fresh = open_pty_endpoint();
  if (!fresh) return line_back();
  // The new terminal is set as the old one was when the line went: what the
  // program set (speed, frame, flow) is in force when it opens the link again.
  termios settings{};
  if (::tcgetattr(hung.slave->get(), &settings) == 0) ::tcsetattr(fresh->slave.get(), TCSANOW, &settings);
  if (!BridgeThread::replace_master_here(bridge, side, std::move(fresh->master))) return line_back();
  // The old slave stays open while the line is down: its device cannot go
  // to another terminal, so the link (which leads nowhere now) never leads
  // to someone else's.
  hung.fresh = std::move(fresh->slave);
  hung.fresh_path = std::move(fresh->slave_path);
  hung.down = std::make_shared<asio::steady_timer>(io_, down);
  hung.down->async_wait([self = shared_from_this(), side, line_back = std::move(line_back)](asio::error_code error) {
    if (error) return;  // the pair closed
    self->bring_back(side);
    line_back();
  });
}

void PtySides::bring_back(LineSide side) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  Side& hung = sides_[index(side)];
  hung.down.reset();
  // What crossed toward the side while its line was down is lost with the line.
  ::tcflush(hung.fresh.get(), TCIOFLUSH);
  // In place of the old slave, under the same number: whoever holds the
  // number (a supervisor answering the side's calls) reaches the new terminal.
  if (::dup2(hung.fresh.get(), hung.slave->get()) >= 0) (void)hung.link.repoint(hung.fresh_path);
  hung.fresh.reset();
  hung.fresh_path.clear();
}

void PtySides::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  std::array<std::shared_ptr<asio::steady_timer>, 2> timers{sides_[0].down, sides_[1].down};
  // The timers are the bridge thread's to touch.
  if (timers[0] || timers[1])
    asio::post(io_, [timers] {
      for (const auto& timer : timers)
        if (timer) timer->cancel();
    });
}

void PtySides::release() {
  std::lock_guard lock(mutex_);
  // While the slaves are open their devices are still the pair's: no other
  // terminal can have taken them when the links are compared.
  for (Side& each : sides_) each.link.release();
  for (Side& each : sides_) {
    each.slave.reset();
    each.fresh.reset();
  }
}

}  // namespace movri

#include "core/pty/pty_line.h"

#include "core/pty/pty_endpoint.h"

#include <asio/post.hpp>

#include <termios.h>
#include <unistd.h>

namespace movri {

PtyLine::PtyLine(asio::io_context& io, LinkClaim link, UniqueFd slave)
    : io_(io), link_(std::move(link)), slave_(std::make_shared<UniqueFd>(std::move(slave))),
      slave_number_(slave_->get()) {}

void PtyLine::hang_up(std::chrono::milliseconds down, const MasterSwap& swap_master,
                      std::function<void()> line_back) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  if (down_) return;  // already down
  auto fresh = open_pty_endpoint();
  if (!fresh) return line_back();
  // The new terminal is set as the old one was when the line went: what the
  // program set (speed, frame, flow) is in force when it opens the link again.
  termios settings{};
  if (::tcgetattr(slave_->get(), &settings) == 0) ::tcsetattr(fresh->slave.get(), TCSANOW, &settings);
  if (!swap_master(std::move(fresh->master))) return line_back();
  // The old slave stays open while the line is down: its device cannot go
  // to another terminal, so the link (which leads nowhere now) never leads
  // to someone else's.
  fresh_ = std::move(fresh->slave);
  fresh_path_ = std::move(fresh->slave_path);
  down_ = std::make_shared<asio::steady_timer>(io_, down);
  down_->async_wait([self = shared_from_this(), line_back = std::move(line_back)](asio::error_code error) {
    if (error) return;  // the pair closed
    self->bring_back();
    line_back();
  });
}

void PtyLine::bring_back() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  down_.reset();
  // What crossed toward the side while its line was down is lost with the line.
  ::tcflush(fresh_.get(), TCIOFLUSH);
  // In place of the old slave, under the same number: whoever holds the
  // number (a supervisor answering the side's calls) reaches the new terminal.
  if (::dup2(fresh_.get(), slave_->get()) >= 0) (void)link_.repoint(fresh_path_);
  fresh_.reset();
  fresh_path_.clear();
}

void PtyLine::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // The timer is io's thread's to touch.
  if (down_) asio::post(io_, [timer = down_] { timer->cancel(); });
}

void PtyLine::release() {
  std::lock_guard lock(mutex_);
  // While the slave is open its device is still the side's: no other
  // terminal can have taken it when the link is compared.
  link_.release();
  slave_.reset();
  fresh_.reset();
}

}  // namespace movri

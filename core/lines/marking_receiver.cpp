#include "core/lines/marking_receiver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
// The kernel's termios, as TCGETS and TCSETS carry it; <termios.h> would clash.
#include <asm/termbits.h>

namespace movri {

namespace {

int waiting(int slave) {
  int count = 0;
  if (::ioctl(slave, FIONREAD, &count) != 0) return 0;
  return count;
}

}  // namespace

MarkingReceiver::MarkingReceiver(int slave, std::shared_ptr<const PairLines> lines, LineSide side)
    : MarkingReceiver(std::make_shared<const UniqueFd>(::fcntl(slave, F_DUPFD_CLOEXEC, 0)), std::move(lines), side) {}

MarkingReceiver::MarkingReceiver(std::shared_ptr<const UniqueFd> slave, std::shared_ptr<const PairLines> lines,
                                 LineSide side)
    : slave_(std::move(slave)), lines_(std::move(lines)), side_(side) {}

bool MarkingReceiver::checks_parity() const {
  auto frame = lines_->frame(side_);
  return frame && (*frame & PARENB);
}

std::optional<std::uint32_t> MarkingReceiver::input_flags() const {
  struct termios settings {};
  if (::ioctl(slave_->get(), TCGETS, &settings) != 0) return std::nullopt;
  return settings.c_iflag;
}

void MarkingReceiver::marks_as_they_stand() {
  struct termios settings {};
  if (set_iflag_ || ::ioctl(slave_->get(), TCGETS, &settings) != 0) return;
  set_iflag_ = settings.c_iflag;
  settings.c_iflag &= ~PARMRK;
  if (::ioctl(slave_->get(), TCSETS, &settings) != 0) set_iflag_.reset();
}

void MarkingReceiver::marks_doubled_again() {
  struct termios settings {};
  if (!set_iflag_) return;
  // Only PARMRK goes back: the program may have changed the rest meanwhile.
  if (::ioctl(slave_->get(), TCGETS, &settings) == 0 && (*set_iflag_ & PARMRK)) {
    settings.c_iflag |= PARMRK;
    ::ioctl(slave_->get(), TCSETS, &settings);
  }
  set_iflag_.reset();
}

void MarkingReceiver::expect(std::size_t grows) {
  waiting_before_ = waiting(slave_->get());
  grows_ = grows;
}

bool MarkingReceiver::taken() const {
  int now = waiting(slave_->get());
  if (now >= waiting_before_ + static_cast<int>(grows_)) return true;
  if (now > 0) return false;
  // The reader took everything. A poll that finds nothing to read makes the
  // line discipline take whatever the master still holds, before it answers.
  struct pollfd slave {slave_->get(), POLLIN, 0};
  ::poll(&slave, 1, 0);
  return true;
}

}  // namespace movri

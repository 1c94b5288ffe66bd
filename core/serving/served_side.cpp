/*
 * Opens a serial path and carries out a client's port requests on it. apply() sets rate, frame and
 * purges through ioctls on io_fd_ and passes control requests to control(), which handles flow
 * control, break, DTR and RTS. Where the path belongs to a pair, frame and modem lines also live
 * in the shared lines_, which then has the last word on the frame. Answers for rate, frame and
 * flow control are read back after setting, so the client hears what took effect.
 */
#include "core/serving/served_side.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
// The kernel's termios with exact rates (TCGETS2); <termios.h> would clash.
#include <asm/termbits.h>

#include "core/lines/break_delivery.h"

namespace movri {

namespace {

using namespace telnet;

bool get(int fd, termios2& attributes) { return ::ioctl(fd, TCGETS2, &attributes) == 0; }
void set(int fd, const termios2& attributes) { ::ioctl(fd, TCSETS2, &attributes); }

std::uint32_t data_size_of(std::uint32_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

// CMSPAR turns odd and even into mark and space, so it is tested before plain PARODD: PARENB,
// CMSPAR and PARODD together give 4, PARENB alone gives 3. These are the numbers apply() uses to
// index its parity table.
std::uint32_t parity_of(std::uint32_t cflag) {
  if (!(cflag & PARENB)) return 1;
  if (cflag & CMSPAR) return (cflag & PARODD) ? 4 : 5;
  return (cflag & PARODD) ? 2 : 3;
}

std::uint32_t flow_of(const termios2& attributes) {
  if (attributes.c_cflag & CRTSCTS) return 3;
  if (attributes.c_iflag & (IXON | IXOFF)) return 2;
  return 1;
}

}  // namespace

Result<ServedSide, std::string> ServedSide::open(const std::string& path, LineSide side, WithPairLines with_lines) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fail("cannot open " + path + ": " + std::strerror(errno));
  termios2 attributes{};
  // Reading the attributes doubles as the test for a terminal: the ioctl fails on an ordinary
  // file, which is refused here.
  if (!get(fd.get(), attributes)) return fail(path + " is not a serial port (" + std::strerror(errno) + ")");
  ServedSide served;
  served.io_fd_ = fd.get();
  served.fd_ = std::move(fd);
  served.side_ = side;
  if (with_lines) {
    bool found = with_lines([&](PairLineAccess& pair) { served.lines_ = pair.lines; });
    // with_lines_ is kept only along with lines_, so a set lines_ means with_lines_ can be called;
    // the break in control() relies on that.
    if (found && served.lines_) served.with_lines_ = std::move(with_lines);
  }
  return served;
}

// An output not given keeps its present level, so a DTR request leaves RTS alone. Both are worked
// out from the lines change() hands in, not from an earlier copy.
void ServedSide::set_outputs(std::optional<bool> dtr, std::optional<bool> rts) {
  if (!lines_) return;
  LineSide side = side_;
  lines_->change([&](ModemLines lines) {
    bool new_dtr = dtr.value_or(lines[side].dtr);
    bool new_rts = rts.value_or(lines[side].rts);
    lines = with_outputs(lines, side, (new_dtr ? TIOCM_DTR : 0) | (new_rts ? TIOCM_RTS : 0));
    lines[side].driven = true;  // the client drives them now, as a program would
    return lines;
  });
}

std::uint32_t ServedSide::control(std::uint8_t value) {
  termios2 attributes{};
  get(io_fd_, attributes);
  // A snapshot from before the request: ours does not follow the changes made below.
  ModemLines lines = lines_ ? lines_->modem() : ModemLines{};
  const SideLines& ours = lines[side_];
  switch (value) {
    case 0: return flow_of(attributes);
    case 1:
    case 2:
    case 3:
      // Both kinds are cleared first, so that moving from 3 to 2 does not leave CRTSCTS on, which
      // flow_of() would report ahead of XON/XOFF.
      attributes.c_cflag &= ~CRTSCTS;
      attributes.c_iflag &= ~(IXON | IXOFF);
      if (value == 2) attributes.c_iflag |= IXON | IXOFF;
      if (value == 3) attributes.c_cflag |= CRTSCTS;
      set(io_fd_, attributes);
      get(io_fd_, attributes);
      return flow_of(attributes);
    case 4: return ours.brk ? break_on : break_off;
    case break_on:
      if (!lines_) return break_off;
      // A break already on is not delivered a second time when the client repeats the request; it
      // only gets the same answer.
      if (!ours.brk) {
        with_lines_([this](PairLineAccess& pair) { deliver_break(pair, side_); });
        lines_->change([this](ModemLines now) {
          now[side_].brk = true;
          return now;
        });
      }
      return break_on;
    case break_off:
      if (lines_) lines_->change([this](ModemLines now) {
        now[side_].brk = false;
        return now;
      });
      return break_off;
    case 7: return ours.dtr ? dtr_on : dtr_off;
    case dtr_on:
    case dtr_off:
      if (!lines_) return dtr_on;  // a path without lines keeps DTR up
      set_outputs(value == dtr_on, std::nullopt);
      return value;
    case 10: return ours.rts ? rts_on : rts_off;
    case rts_on:
    case rts_off:
      if (!lines_) return rts_on;
      set_outputs(std::nullopt, value == rts_on);
      return value;
    case 13: return 14;  // inbound flow control: none apart from the above
    default: return value;
  }
}

std::uint32_t ServedSide::apply(const PortRequest& request) {
  termios2 attributes{};
  get(io_fd_, attributes);
  auto frame_in_force = [&](auto read) {
    // A pseudo-terminal keeps no frame of its own: the pair's lines keep the one set.
    if (lines_)
      if (auto frame = lines_->frame(side_)) return read(*frame);
    get(io_fd_, attributes);
    return read(attributes.c_cflag);
  };
  // Two flag words are kept because the terminal and the pair may differ. With 7 data bits
  // recorded in the pair and a request for even parity, cflag starts from the pair's word and
  // stays at 7 bits, even if the terminal reports 8.
  auto set_frame = [&](std::uint32_t mask, std::uint32_t bits) {
    std::uint32_t cflag = lines_ ? lines_->frame(side_).value_or(attributes.c_cflag) : attributes.c_cflag;
    cflag = (cflag & ~mask) | bits;
    attributes.c_cflag = (attributes.c_cflag & ~mask) | bits;
    set(io_fd_, attributes);
    if (lines_) lines_->set_frame(side_, cflag);
  };
  switch (request.command) {
    case set_baudrate:
      if (request.value != 0) {
        // BOTHER makes the kernel take the number in c_ospeed instead of a fixed rate code, so
        // 250000 can be asked for. The same goes in the input field, to keep both directions
        // alike.
        attributes.c_cflag = (attributes.c_cflag & ~CBAUD) | BOTHER;
        attributes.c_cflag = (attributes.c_cflag & ~(CBAUD << IBSHIFT)) | (BOTHER << IBSHIFT);
        attributes.c_ispeed = attributes.c_ospeed = request.value;
        set(io_fd_, attributes);
        get(io_fd_, attributes);
      }
      return attributes.c_ospeed;
    case set_datasize: {
      static constexpr std::uint32_t sizes[] = {CS5, CS6, CS7, CS8};
      // A value outside 5 to 8, such as 0, changes nothing and just gets the size in force. 7
      // picks sizes[2], CS7.
      if (request.value >= 5 && request.value <= 8) set_frame(CSIZE, sizes[request.value - 5]);
      return frame_in_force(data_size_of);
    }
    case set_parity: {
      static constexpr std::uint32_t parities[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                                   PARENB | CMSPAR};
      if (request.value >= 1 && request.value <= 5) set_frame(PARENB | PARODD | CMSPAR, parities[request.value - 1]);
      return frame_in_force(parity_of);
    }
    case set_stopsize:
      // 3 asks for one and a half, which a Linux port does not have.
      if (request.value == 1 || request.value == 2) {
        attributes.c_cflag = request.value == 2 ? (attributes.c_cflag | CSTOPB) : (attributes.c_cflag & ~CSTOPB);
        set(io_fd_, attributes);
        get(io_fd_, attributes);
      }
      return (attributes.c_cflag & CSTOPB) ? 2 : 1;
    case set_control: return control(static_cast<std::uint8_t>(request.value));
    case purge_data:
      // purge_both passes both tests and flushes each queue in turn. A purge leaves no setting to
      // read back, so the request's value is the answer.
      if (request.value == purge_received || request.value == purge_both) ::ioctl(io_fd_, TCFLSH, TCIFLUSH);
      if (request.value == purge_transmit || request.value == purge_both) ::ioctl(io_fd_, TCFLSH, TCOFLUSH);
      return request.value;
    default: return request.value;
  }
}

std::optional<std::uint8_t> ServedSide::modem_inputs() const {
  // No value means the path has no lines to report, unlike 0, which means every input is down.
  if (!lines_) return std::nullopt;
  int bits = modem_bits(lines_->modem(), side_);
  std::uint8_t state = 0;
  // The kernel's bits are mapped one by one, as they sit elsewhere: TIOCM_DSR is 0x100 on Linux
  // and would not even fit the byte.
  if (bits & TIOCM_CTS) state |= modem_cts;
  if (bits & TIOCM_DSR) state |= modem_dsr;
  if (bits & TIOCM_CD) state |= modem_dcd;
  if (bits & TIOCM_RI) state |= modem_ri;
  return state;
}

}  // namespace movri

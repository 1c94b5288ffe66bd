#include "core/supervision/supervisor.h"

#include "core/lines/break_delivery.h"
#include "core/lines/line_frame.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <cstring>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
// The kernel's own termios and termios2: what the ioctls carry (glibc's
// struct termios is another layout). <termios.h> would clash with it.
#include <asm/termbits.h>

#ifndef PIDFD_THREAD
#define PIDFD_THREAD O_EXCL
#endif

namespace movri {
namespace {

using Handler = Supervisor::Decision (Supervisor::*)(Supervisor::Call&);

Supervisor::Decision answered(long value = 0) { return {Supervisor::Outcome::answered, value}; }
Supervisor::Decision refused(int error) { return {Supervisor::Outcome::refused, error}; }
Supervisor::Decision passed_on() { return {Supervisor::Outcome::passed_on, 0}; }

// The notice's buffer: the kernel may know a longer struct than this header.
std::size_t notice_size() {
  struct seccomp_notif_sizes sizes {};
  if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return sizeof(seccomp_notif);
  return std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif));
}

// The thread group a thread belongs to, as the kernel tells it; 0 if gone.
pid_t thread_group_of(pid_t thread) {
  std::ifstream status("/proc/" + std::to_string(thread) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Tgid:")) return static_cast<pid_t>(std::atol(line.c_str() + 5));
  return 0;
}

// A descriptor for the calling thread: the call may come from any thread of
// the program, and a plain pidfd_open refuses a thread that is not the first
// one of its process (EINVAL before Linux 6.9, ENOENT since). PIDFD_THREAD
// takes any thread; a kernel that does not know it (EINVAL) gets the
// process's first thread instead, whose descriptors the caller shares.
UniqueFd open_pidfd(pid_t thread) {
  long fd = ::syscall(SYS_pidfd_open, thread, PIDFD_THREAD);
  if (fd < 0 && errno == EINVAL) {
    fd = ::syscall(SYS_pidfd_open, thread, 0);
    if (fd < 0 && (errno == EINVAL || errno == ENOENT)) {
      if (pid_t group = thread_group_of(thread); group > 0) fd = ::syscall(SYS_pidfd_open, group, 0);
    }
  }
  return UniqueFd(static_cast<int>(fd));
}

// The kernel's pseudo-terminal slaves (UNIX98: majors 136 to 143).
bool is_pty_slave(const struct stat& status) {
  return S_ISCHR(status.st_mode) && ::major(status.st_rdev) >= 136 && ::major(status.st_rdev) <= 143;
}

bool is_settings_call(unsigned command) {
  switch (command) {
    case TCGETS:
    case TCGETS2:
    case TCSETS:
    case TCSETSW:
    case TCSETSF:
    case TCSETS2:
    case TCSETSW2:
    case TCSETSF2:
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<std::unique_ptr<Supervisor>> Supervisor::start(UniqueFd listener, std::vector<PairLineAccess> pairs) {
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return fail(std::string("cannot make the supervisor's eventfd: ") + std::strerror(errno));
  return std::unique_ptr<Supervisor>(new Supervisor(std::move(listener), std::move(wake), std::move(pairs)));
}

Supervisor::Supervisor(UniqueFd listener, UniqueFd wake, std::vector<PairLineAccess> pairs)
    : listener_(std::move(listener)), wake_(std::move(wake)), pairs_(std::move(pairs)), followed_(pairs_.size()) {
  // A line the user changes (another thread) may end a program's TIOCMIWAIT.
  for (auto& pair : pairs_) {
    int wake_fd = wake_.get();
    pair.lines->listener().set([wake_fd] {
      std::uint64_t one = 1;
      (void)!::write(wake_fd, &one, sizeof one);
    });
  }
  thread_ = std::thread([this] { serve(); });
}

Supervisor::~Supervisor() {
  for (auto& pair : pairs_) pair.lines->listener().set({});
  stopping_ = true;
  std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
  thread_.join();
}

void Supervisor::serve() {
  std::vector<std::uint64_t> buffer((notice_size() + 7) / 8);
  auto* notice = reinterpret_cast<seccomp_notif*>(buffer.data());
  while (!stopping_) {
    struct pollfd watched[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents & POLLIN) {
      std::uint64_t count = 0;
      (void)!::read(wake_.get(), &count, sizeof count);
      wake_waiters();
    }
    if (watched[0].revents & POLLIN) {
      std::memset(buffer.data(), 0, buffer.size() * 8);
      // ENOENT: the call went away (a signal) between poll and here.
      if (::ioctl(listener_.get(), SECCOMP_IOCTL_NOTIF_RECV, notice) == 0) take(*notice);
      // A program interrupted while waiting calls again (the kernel restarts
      // it): its old wait is dead and goes now.
      wake_waiters();
    } else if (watched[0].revents & (POLLHUP | POLLERR)) {
      return;  // every supervised program has ended
    }
  }
}

bool Supervisor::still_live(std::uint64_t id) const {
  return ::ioctl(listener_.get(), SECCOMP_IOCTL_NOTIF_ID_VALID, &id) == 0;
}

void Supervisor::reply(std::uint64_t id, Decision decision) const {
  struct seccomp_notif_resp response {};
  response.id = id;
  switch (decision.outcome) {
    case Outcome::answered:
      response.val = decision.value;
      break;
    case Outcome::refused:
      response.error = -static_cast<int>(decision.value);
      break;
    case Outcome::passed_on:
      response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      break;
    case Outcome::waiting:
      return;
  }
  // ENOENT: the program was interrupted meanwhile; the kernel restarts its call or says EINTR.
  (void)::ioctl(listener_.get(), SECCOMP_IOCTL_NOTIF_SEND, &response);
}

// Which terminal the program's descriptor is: pidfd_getfd hands us the very
// open file behind it, and fstat says its device. Neither the descriptor's
// /proc/PID/fd link nor any other path is followed: the program controls
// what those lead to (opened with O_PATH|O_NOFOLLOW the magic link itself
// would be what fstat describes, not its target).
std::optional<Supervisor::Found> Supervisor::side_of(const seccomp_notif& notice) {
  UniqueFd process = open_pidfd(static_cast<pid_t>(notice.pid));
  // Live after the pidfd was opened: the pid was still the caller's, not a new process's.
  if (!process || !still_live(notice.id)) return std::nullopt;
  int number = static_cast<int>(static_cast<unsigned>(notice.data.args[0]));
  UniqueFd taken(static_cast<int>(::syscall(SYS_pidfd_getfd, process.get(), number, 0)));
  if (!taken) return std::nullopt;
  struct stat status {};
  if (::fstat(taken.get(), &status) != 0 || !S_ISCHR(status.st_mode)) return std::nullopt;
  if (auto found = side_with(status.st_rdev)) return found;
  // A terminal not known: perhaps a side's fresh one after a hang-up, which
  // its program reached by opening the link again.
  if (follow_links()) return side_with(status.st_rdev);
  return std::nullopt;
}

std::optional<Supervisor::Found> Supervisor::side_with(dev_t device) const {
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    for (LineSide side : {LineSide::a, LineSide::b})
      if (pairs_[i].devices[index_of(side)] == device) return Found{i, side, {}};
    for (const SharedLink& tap : pairs_[i].shared)
      if (tap.device == device) return Found{i, tap.side, tap.name};
  }
  return std::nullopt;
}

// A link is followed only to a pseudo-terminal's slave (whatever else it
// may have been made to lead to is never opened here), and the terminal
// opened must be the device stat saw: not another that took the link meanwhile.
bool Supervisor::follow_links() {
  bool followed = false;
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    for (std::size_t side = 0; side < 2; ++side) {
      const std::string& link = pairs_[i].links[side];
      if (link.empty()) continue;
      struct stat seen {};
      if (::stat(link.c_str(), &seen) != 0 || !is_pty_slave(seen) || seen.st_rdev == pairs_[i].devices[side]) continue;
      UniqueFd terminal(::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
      struct stat opened {};
      if (!terminal || ::fstat(terminal.get(), &opened) != 0 || !is_pty_slave(opened) || opened.st_rdev != seen.st_rdev)
        continue;
      pairs_[i].slaves[side] = terminal.get();
      pairs_[i].devices[side] = opened.st_rdev;
      followed_[i][side] = std::move(terminal);
      followed = true;
    }
  }
  return followed;
}

void Supervisor::take(const seccomp_notif& notice) {
  static constexpr std::pair<unsigned, Handler> handlers[] = {
      {TIOCMGET, &Supervisor::modem_get},
      {TIOCMSET, &Supervisor::modem_set},
      {TIOCMBIS, &Supervisor::modem_set},
      {TIOCMBIC, &Supervisor::modem_set},
      {TIOCGICOUNT, &Supervisor::counts_get},
      {TIOCMIWAIT, &Supervisor::modem_wait},
      {TCSBRK, &Supervisor::drain_or_break},
      {TCSBRKP, &Supervisor::break_send},
      {TIOCSBRK, &Supervisor::break_begin},
      {TIOCCBRK, &Supervisor::break_end},
  };
  auto side = side_of(notice);
  if (!side) return reply(notice.id, passed_on());
  Call call{notice, pairs_[side->pair_index], side->pair_index, side->side,
            static_cast<unsigned>(notice.data.args[1]), notice.data.args[2], std::move(side->link)};
  Decision decision = passed_on();
  // A tap's line settings are its own terminal's, which the kernel keeps:
  // only the side's modem lines and breaks are shared.
  if (!call.link.empty() && is_settings_call(call.command)) return reply(notice.id, passed_on());
  switch (call.command) {
    case TCGETS:
      decision = get_settings<struct termios>(call, TCGETS);
      break;
    case TCGETS2:
      decision = get_settings<struct termios2>(call, TCGETS2);
      break;
    case TCSETS:
    case TCSETSW:
    case TCSETSF:
      decision = set_settings<struct termios>(call, TCSETS);
      break;
    case TCSETS2:
    case TCSETSW2:
    case TCSETSF2:
      decision = set_settings<struct termios2>(call, TCSETS2);
      break;
    default:
      for (const auto& [command, handler] : handlers)
        if (command == call.command) decision = (this->*handler)(call);
  }
  reply(notice.id, decision);
}

// Only the ioctl's own argument, at the address the call names, sized as the
// ioctl defines it.
template <class T>
bool Supervisor::read_argument(const Call& call, T& value) const {
  struct iovec local {&value, sizeof value};
  struct iovec remote {reinterpret_cast<void*>(call.argument), sizeof value};
  return ::process_vm_readv(static_cast<pid_t>(call.notice.pid), &local, 1, &remote, 1, 0) ==
         static_cast<ssize_t>(sizeof value);
}

template <class T>
bool Supervisor::write_argument(const Call& call, const T& value) const {
  struct iovec local {const_cast<T*>(&value), sizeof value};
  struct iovec remote {reinterpret_cast<void*>(call.argument), sizeof value};
  return ::process_vm_writev(static_cast<pid_t>(call.notice.pid), &local, 1, &remote, 1, 0) ==
         static_cast<ssize_t>(sizeof value);
}

template <class Termios>
Supervisor::Decision Supervisor::get_settings(Call& call, unsigned kernel_command) {
  Termios settings{};
  if (::ioctl(call.pair.slaves[index_of(call.side)], kernel_command, &settings) != 0) return refused(errno);
  if (auto frame = call.pair.lines->frame(call.side)) settings.c_cflag = cflag_as_set(settings.c_cflag, *frame);
  if (!still_live(call.notice.id)) return passed_on();
  if (!write_argument(call, settings)) return refused(EFAULT);
  return answered();
}

// The terminal takes what it keeps (rates, stop bits, flow control, the
// line discipline's own flags), so that the kernel behaves as asked; the
// frame is kept beside it. A drain (TCSETSW) is not waited for: the bridge
// reads the side's output whatever happens, and waiting here would hold up
// every other call. A flush (TCSETSF) empties the input as the kernel would.
template <class Termios>
Supervisor::Decision Supervisor::set_settings(Call& call, unsigned kernel_command) {
  Termios settings{};
  if (!read_argument(call, settings)) return refused(EFAULT);
  if (!still_live(call.notice.id)) return passed_on();
  int slave = call.pair.slaves[index_of(call.side)];
  if (call.command == TCSETSF || call.command == TCSETSF2) ::ioctl(slave, TCFLSH, TCIFLUSH);
  std::uint32_t asked = settings.c_cflag;
  settings.c_cflag = cflag_for_pty(asked);
  if (::ioctl(slave, kernel_command, &settings) != 0) return refused(errno);
  call.pair.lines->set_frame(call.side, asked);
  if (call.pair.forwarder) call.pair.forwarder->frame_set(call.side, asked);
  return answered();
}

Supervisor::Decision Supervisor::modem_get(Call& call) {
  int bits = modem_bits(call.pair.lines->modem(), call.side);
  if (!write_argument(call, bits)) return refused(EFAULT);
  return answered();
}

Supervisor::Decision Supervisor::modem_set(Call& call) {
  int given = 0;
  if (!read_argument(call, given)) return refused(EFAULT);
  if (!still_live(call.notice.id)) return passed_on();
  unsigned command = call.command;
  LineSide side = call.side;
  // Several links may share a side (taps): the first whose program changes
  // DTR or RTS owns them until it ends; a set that changes neither needs no
  // claim (pyserial sets both as it opens a port).
  if (call.pair.forwarder) {
    int before = modem_bits(call.pair.lines->modem(), side) & (TIOCM_DTR | TIOCM_RTS);
    int after = before;
    if (command == TIOCMSET) after = given & (TIOCM_DTR | TIOCM_RTS);
    if (command == TIOCMBIS) after |= given & (TIOCM_DTR | TIOCM_RTS);
    if (command == TIOCMBIC) after &= ~given;
    if (after != before) {
      auto claim = call.pair.forwarder->claim_outputs(side, call.link);
      if (claim == LineForwarder::Claim::busy) return refused(EBUSY);
      if (claim == LineForwarder::Claim::discarded) return answered();
    }
  }
  ModemLines now = call.pair.lines->change([command, side, given](ModemLines lines) {
    int bits = modem_bits(lines, side);
    if (command == TIOCMSET) bits = given;
    if (command == TIOCMBIS) bits |= given;
    if (command == TIOCMBIC) bits &= ~given;
    lines = with_outputs(lines, side, bits);
    lines[side].driven = true;
    return lines;
  });
  if (call.pair.forwarder) call.pair.forwarder->outputs_set(side, modem_bits(now, side));
  return answered();
}

Supervisor::Decision Supervisor::counts_get(Call& call) {
  const LineCounts counts = call.pair.lines->modem()[call.side].counts;
  struct serial_icounter_struct answer {};
  answer.cts = static_cast<int>(counts.cts);
  answer.dsr = static_cast<int>(counts.dsr);
  answer.rng = static_cast<int>(counts.rng);
  answer.dcd = static_cast<int>(counts.dcd);
  answer.rx = static_cast<int>(counts.rx);
  answer.tx = static_cast<int>(counts.tx);
  answer.frame = static_cast<int>(counts.frame);
  answer.overrun = static_cast<int>(counts.overrun);
  answer.parity = static_cast<int>(counts.parity);
  answer.brk = static_cast<int>(counts.brk);
  answer.buf_overrun = static_cast<int>(counts.buf_overrun);
  if (!write_argument(call, answer)) return refused(EFAULT);
  return answered();
}

// Answered later, by wake_waiters, when one of the asked lines changes.
Supervisor::Decision Supervisor::modem_wait(Call& call) {
  int mask = static_cast<int>(call.argument);
  waits_.push_back(Wait{call.notice.id, call.pair_index, call.side, mask, call.pair.lines->modem()[call.side].counts});
  return {Outcome::waiting, 0};
}

// TCSBRK with 0 is tcsendbreak; any other argument is tcdrain, the kernel's.
Supervisor::Decision Supervisor::drain_or_break(Call& call) {
  if (call.argument != 0) return passed_on();
  return break_send(call);
}

Supervisor::Decision Supervisor::break_send(Call& call) {
  if (!still_live(call.notice.id)) return passed_on();
  send_break(call);
  return answered();
}

Supervisor::Decision Supervisor::break_begin(Call& call) {
  if (!still_live(call.notice.id)) return passed_on();
  bool already = call.pair.lines->modem()[call.side].brk;
  LineSide side = call.side;
  call.pair.lines->change([side](ModemLines lines) {
    lines[side].brk = true;
    return lines;
  });
  if (!already) send_break(call);
  return answered();
}

Supervisor::Decision Supervisor::break_end(Call& call) {
  LineSide side = call.side;
  call.pair.lines->change([side](ModemLines lines) {
    lines[side].brk = false;
    return lines;
  });
  return answered();
}

void Supervisor::send_break(Call& call) {
  if (call.pair.forwarder) return call.pair.forwarder->break_sent(call.side);
  deliver_break(call.pair, call.side);
}

void Supervisor::wake_waiters() {
  std::erase_if(waits_, [this](const Wait& wait) {
    if (!still_live(wait.id)) return true;
    const LineCounts now = pairs_[wait.pair_index].lines->modem()[wait.side].counts;
    if (changed_inputs(wait.before, now, wait.mask) == 0) return false;
    reply(wait.id, answered());
    return true;
  });
}

}  // namespace movri

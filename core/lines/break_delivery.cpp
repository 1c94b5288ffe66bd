#include "core/lines/break_delivery.h"

#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
// The kernel's termios, as TCGETS and TCSETS carry it; <termios.h> would clash.
#include <asm/termbits.h>

namespace movri {

void deliver_break(PairLineAccess& pair, LineSide from) {
  LineSide far = other_side(from);
  pair.lines->change([from](ModemLines lines) { return with_break_sent(lines, from); });
  int slave = pair.slaves[index_of(far)];
  struct termios receiver {};
  if (::ioctl(slave, TCGETS, &receiver) != 0) return;
  if (receiver.c_iflag & IGNBRK) return;
  if (!(receiver.c_iflag & PARMRK)) return pair.deliver(far, std::string(1, '\0'));
  // With PARMRK the line discipline doubles every \377 that comes through
  // the master: only a break the driver flags reads as \377 \0 \0, and a
  // master cannot flag one. So PARMRK is off while the mark goes in, until
  // the line discipline has taken it (its input count grew by three, or the
  // receiving program read them meanwhile: at most a moment).
  struct termios plain = receiver;
  plain.c_iflag &= ~PARMRK;
  int waiting_before = 0;
  ::ioctl(slave, FIONREAD, &waiting_before);
  if (::ioctl(slave, TCSETS, &plain) != 0) return;
  pair.deliver(far, std::string("\377\0\0", 3));
  for (int turn = 0; turn < 200; ++turn) {
    int waiting = 0;
    if (::ioctl(slave, FIONREAD, &waiting) != 0 || waiting >= waiting_before + 3) break;
    ::usleep(1000);
  }
  ::ioctl(slave, TCSETS, &receiver);
}

}  // namespace movri

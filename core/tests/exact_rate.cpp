#include "core/tests/exact_rate.h"

#ifdef __linux__
// termios2's header clashes with <termios.h>, which this file therefore does not include.
#include <asm/termbits.h>
#include <sys/ioctl.h>
#else
#include <termios.h>
#endif

namespace movri::testing {

bool set_exact_rate(int fd, std::uint32_t baud) {
#ifdef __linux__
  termios2 attributes{};
  if (::ioctl(fd, TCGETS2, &attributes) != 0) return false;
  attributes.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  attributes.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  attributes.c_ispeed = attributes.c_ospeed = baud;
  return ::ioctl(fd, TCSETS2, &attributes) == 0;
#else
  termios attributes{};  // the BSDs take any rate as a plain number
  return ::tcgetattr(fd, &attributes) == 0 && ::cfsetspeed(&attributes, baud) == 0 &&
         ::tcsetattr(fd, TCSANOW, &attributes) == 0;
#endif
}

}  // namespace movri::testing

/*
 * Translates a termios c_cflag into the data size and parity numbers of RFC 2217, telnet modem
 * bits into side B's outputs and side A's ring, and side A's outputs into the lines sent as
 * control.
 */
#include "core/remote/remote_lines.h"

#include <sys/ioctl.h>
#include <termios.h>

namespace movri {

ComPortSettings with_frame(ComPortSettings settings, std::uint32_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: settings.data_size = 5; break;
    case CS6: settings.data_size = 6; break;
    case CS7: settings.data_size = 7; break;
    default: settings.data_size = 8; break;
  }
  // Without PARENB the other parity bits count for nothing. PARENB alone gives 3, with PARODD 2,
  // with CMSPAR 5, and with both 4.
  if (!(cflag & PARENB)) settings.parity = 1;
  else if (cflag & CMSPAR) settings.parity = (cflag & PARODD) ? 4 : 5;
  else settings.parity = (cflag & PARODD) ? 2 : 3;
  return settings;
}

ModemLines with_server_modem(ModemLines lines, std::uint8_t modem) {
  int bits = 0;
  if (modem & telnet::modem_cts) bits |= TIOCM_RTS;
  if (modem & telnet::modem_dsr) bits |= TIOCM_DTR;
  lines = with_outputs(lines, LineSide::b, bits);
  lines = with_ring(lines, LineSide::a, (modem & telnet::modem_ri) != 0);
  lines[LineSide::b].driven = true;
  return lines;
}

ControlLines control_lines(const ModemLines& lines) {
  return ControlLines{lines[LineSide::a].dtr, lines[LineSide::a].rts};
}

}  // namespace movri

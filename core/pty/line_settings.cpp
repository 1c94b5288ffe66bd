/*
 * Reads a terminal's settings with the platform's own call into LineSettings, from which the byte
 * length, the mismatch list and the JSON are worked out. On Linux the read leaves data bits and
 * parity absent, and apply_frame can fill them from a c_cflag obtained elsewhere. While absent
 * they count as 8 bits without parity in the byte length, and never as a mismatch.
 */
#include "core/pty/line_settings.h"

#include <cerrno>
#include <sys/ioctl.h>

#ifdef __linux__
// termios2 carries the exact rates (Bxxx constants cannot say 250000 or a
// rate set with BOTHER). Its header clashes with <termios.h>, which this file
// therefore does not include.
#include <asm/termbits.h>
#else
#include <termios.h>
#endif

namespace movri {

std::string_view parity_text(Parity parity) {
  switch (parity) {
    case Parity::none:
      return "none";
    case Parity::odd:
      return "odd";
    case Parity::even:
      return "even";
    case Parity::mark:
      return "mark";
    case Parity::space:
      return "space";
  }
  return "none";
}

namespace {

template <class Flags>
std::uint8_t data_bits_of(Flags cflag) {
  // CSIZE masks a field of several bits, so its value is compared as a whole; testing single bits
  // would confuse the sizes.
  switch (cflag & CSIZE) {
    case CS5:
      return 5;
    case CS6:
      return 6;
    case CS7:
      return 7;
    default:
      return 8;
  }
}

template <class Flags>
Parity parity_of(Flags cflag) {
  if (!(cflag & PARENB)) return Parity::none;
#ifdef CMSPAR
  // With CMSPAR set, PARODD tells mark from space, so this comes before the odd and even test,
  // which would report mark as odd.
  if (cflag & CMSPAR) return (cflag & PARODD) ? Parity::mark : Parity::space;
#endif
  return (cflag & PARODD) ? Parity::odd : Parity::even;
}

}  // namespace

Result<LineSettings, VspError> read_pty_line_settings(int fd) {
  LineSettings settings;
#ifdef __linux__
  struct termios2 terminal {};
  if (::ioctl(fd, TCGETS2, &terminal) != 0) return Failure{io_error(errno)};
  settings.baud_out = terminal.c_ospeed;
  settings.baud_in = terminal.c_ispeed;
  // The pty driver forces CS8 without parity on every change: not reported.
#else
  struct termios terminal {};
  if (::tcgetattr(fd, &terminal) != 0) return Failure{io_error(errno)};
  settings.baud_out = static_cast<std::uint32_t>(::cfgetospeed(&terminal));
  settings.baud_in = static_cast<std::uint32_t>(::cfgetispeed(&terminal));
  settings.data_bits = data_bits_of(terminal.c_cflag);
  settings.parity = parity_of(terminal.c_cflag);
#endif
  settings.stop_bits = (terminal.c_cflag & CSTOPB) ? 2 : 1;
  settings.rts_cts = (terminal.c_cflag & CRTSCTS) != 0;
  settings.xon_xoff = (terminal.c_iflag & (IXON | IXOFF)) != 0;
  return settings;
}

void apply_frame(LineSettings& settings, std::uint32_t cflag) {
  settings.data_bits = data_bits_of(cflag);
  settings.parity = parity_of(cflag);
}

unsigned bits_per_byte(const LineSettings& settings) {
  // Absent parity adds no bit. 8 data bits, no parity and 1 stop bit give 1 + 8 + 0 + 1 = 10; 7
  // data bits, even parity and 2 stop bits give 1 + 7 + 1 + 2 = 11.
  unsigned parity_bits = settings.parity && *settings.parity != Parity::none ? 1 : 0;
  return 1 + settings.data_bits.value_or(8) + parity_bits + settings.stop_bits;
}

std::vector<std::string> line_mismatch(const LineSettings& a, const LineSettings& b) {
  std::vector<std::string> differing;
  // Compared crosswise, since what one side sends the other receives: A sending at 9600 to a B
  // that reads at 19200 differs, even if the way back agrees.
  if (a.baud_out != b.baud_in || b.baud_out != a.baud_in) differing.emplace_back("baud");
  if (a.data_bits && b.data_bits && *a.data_bits != *b.data_bits) differing.emplace_back("data_bits");
  if (a.parity && b.parity && *a.parity != *b.parity) differing.emplace_back("parity");
  if (a.stop_bits != b.stop_bits) differing.emplace_back("stop_bits");
  // Both kinds of flow control share one name, so it is listed once even when both differ.
  if (a.rts_cts != b.rts_cts || a.xon_xoff != b.xon_xoff) differing.emplace_back("flow_control");
  return differing;
}

Json to_json(const LineSettings& settings) {
  Json json = Json::object();
  json["baud_in"] = settings.baud_in;
  json["baud_out"] = settings.baud_out;
  json["data_bits"] = settings.data_bits ? Json(*settings.data_bits) : Json(nullptr);
  json["parity"] = settings.parity ? Json(parity_text(*settings.parity)) : Json(nullptr);
  json["stop_bits"] = settings.stop_bits;
  json["rts_cts"] = settings.rts_cts;
  json["xon_xoff"] = settings.xon_xoff;
  return json;
}

}  // namespace movri

#include "core/devices/device_settings.h"

#include <cerrno>
#include <sys/ioctl.h>

// termios2 carries exact rates (BOTHER); its header clashes with <termios.h>.
#include <asm/termbits.h>

namespace movri {

namespace {

tcflag_t size_flag(std::uint8_t data_bits) {
  switch (data_bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

tcflag_t parity_flags(Parity parity) {
  switch (parity) {
    case Parity::none:
      return 0;
    case Parity::odd:
      return PARENB | PARODD;
    case Parity::even:
      return PARENB;
    case Parity::mark:
      return PARENB | CMSPAR | PARODD;
    case Parity::space:
      return PARENB | CMSPAR;
  }
  return 0;
}

// A standard rate goes by its own code, which programs reading the device's
// settings with tcgetattr understand; another by BOTHER and the exact figure.
tcflag_t rate_code(std::uint32_t baud) {
  struct Code {
    std::uint32_t baud;
    tcflag_t code;
  };
  static constexpr Code codes[] = {
      {0, B0},           {50, B50},         {75, B75},           {110, B110},         {134, B134},
      {150, B150},       {200, B200},       {300, B300},         {600, B600},         {1200, B1200},
      {1800, B1800},     {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},
      {38400, B38400},   {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},
      {500000, B500000}, {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
      {4000000, B4000000}};
  for (const auto& code : codes)
    if (code.baud == baud) return code.code;
  return BOTHER;
}

void set_rates_and_flow(termios2& terminal, const LineSettings& wanted) {
  terminal.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSTOPB | CRTSCTS);
  terminal.c_cflag |= rate_code(wanted.baud_out) | (rate_code(wanted.baud_in) << IBSHIFT);
  terminal.c_ospeed = wanted.baud_out;
  terminal.c_ispeed = wanted.baud_in;
  if (wanted.stop_bits == 2) terminal.c_cflag |= CSTOPB;
  if (wanted.rts_cts) terminal.c_cflag |= CRTSCTS;
  terminal.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (wanted.xon_xoff) terminal.c_iflag |= IXON | IXOFF;
}

void set_frame(termios2& terminal, const LineSettings& wanted) {
  if (wanted.data_bits) {
    terminal.c_cflag &= ~CSIZE;
    terminal.c_cflag |= size_flag(*wanted.data_bits);
  }
  if (wanted.parity) {
    terminal.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    terminal.c_cflag |= parity_flags(*wanted.parity);
  }
}

std::string frame_text(const LineSettings& settings) {
  std::string text;
  if (settings.data_bits) text = std::to_string(*settings.data_bits) + " data bits";
  if (settings.parity) {
    if (!text.empty()) text += ", ";
    text += *settings.parity == Parity::none ? std::string("no") : std::string(parity_text(*settings.parity));
    text += " parity";
  }
  return text;
}

bool same_frame(tcflag_t a, tcflag_t b) {
  constexpr tcflag_t frame = CSIZE | PARENB | PARODD | CMSPAR;
  return (a & frame) == (b & frame);
}

}  // namespace

// A device (a pseudo-terminal standing for one, some USB adapters) may
// refuse a frame it cannot carry, with EINVAL or by keeping its own without
// a word: the rest of what the program asked applies all the same.
Result<DeviceSettingsOutcome, VspError> apply_device_settings(int device, const LineSettings& wanted) {
  termios2 terminal {};
  if (::ioctl(device, TCGETS2, &terminal) != 0) return Failure{io_error(errno)};
  set_rates_and_flow(terminal, wanted);
  termios2 framed = terminal;
  set_frame(framed, wanted);
  std::string reason;
  if (::ioctl(device, TCSETS2, &framed) != 0) {
    int refusal = errno;
    if (same_frame(framed.c_cflag, terminal.c_cflag) || ::ioctl(device, TCSETS2, &terminal) != 0)
      return Failure{io_error(refusal)};
    reason = " (" + io_error(refusal).value + ")";
  }
  termios2 held {};
  if (::ioctl(device, TCGETS2, &held) != 0) return Failure{io_error(errno)};
  if (same_frame(held.c_cflag, framed.c_cflag)) return DeviceSettingsOutcome{};
  LineSettings kept;
  apply_frame(kept, static_cast<std::uint32_t>(held.c_cflag));
  return DeviceSettingsOutcome{"the device refused " + frame_text(wanted) + reason + "; it keeps " + frame_text(kept)};
}

Result<LineSettings, VspError> read_device_settings(int device) {
  auto settings = read_pty_line_settings(device);
  if (!settings) return settings;
  termios2 terminal {};
  if (::ioctl(device, TCGETS2, &terminal) != 0) return Failure{io_error(errno)};
  // A device keeps its frame, which the pseudo-terminal reader leaves out.
  apply_frame(*settings, static_cast<std::uint32_t>(terminal.c_cflag));
  return settings;
}

}  // namespace movri

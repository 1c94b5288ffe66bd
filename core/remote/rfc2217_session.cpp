/*
 * Turns what the local program did into telnet commands appended to out, remembering what went out
 * on this connection so that settings and lines are sent only where they differ. open() forgets
 * that and the negotiation, but not that the program has set something, so a new connection is
 * told again in full. Commands wait until the server has accepted the option.
 */
#include "core/remote/rfc2217_session.h"

#include "core/remote/remote_lines.h"

#include <sys/ioctl.h>

namespace movri {

void Rfc2217Session::open() {
  codec_ = TelnetCodec{};
  sent_.reset();
  control_sent_.reset();
}

void Rfc2217Session::from_server(std::span<const char> input, std::string& data, std::string& out) {
  codec_.decode(input, data, out);
}

void Rfc2217Session::settings(const LineSettings& now, std::optional<std::uint32_t> frame, bool connected,
                              std::string& out) {
  if (!program_set_) {
    // Once past this test, even a return to the creation settings is sent.
    if (created_with_ && now == *created_with_ && !frame) return;
    program_set_ = true;
  }
  if (!connected || !accepted()) return;
  ComPortSettings wanted = com_port_settings(now);
  if (frame) wanted = with_frame(wanted, *frame);
  out += TelnetCodec::settings_commands(wanted, sent_);
  sent_ = wanted;
}

void Rfc2217Session::lines(const ModemLines& now, std::string& out) {
  if (!accepted()) return;
  ControlLines control = control_lines(now);
  if (control != ControlLines{}) lines_set_ = true;
  // With nothing sent yet, DTR alone turned on sends both lines: DTR on, RTS off.
  if (lines_set_) {
    out += TelnetCodec::control_commands(control, control_sent_);
    control_sent_ = control;
  }
  std::uint32_t breaks = now[LineSide::b].counts.brk;
  // Any growth makes one break: a count going from 3 to 5 sends a single on and off.
  if (breaks != breaks_seen_) {
    breaks_seen_ = breaks;
    out += TelnetCodec::break_commands();
  }
}

void Rfc2217Session::flushed(std::uint8_t status, std::string& out) const {
  // The program's input is what came from the server's port, its output what goes to it.
  std::uint8_t which = ((status & TIOCPKT_FLUSHREAD) ? telnet::purge_received : 0) |
                       ((status & TIOCPKT_FLUSHWRITE) ? telnet::purge_transmit : 0);
  if (which == 0 || !accepted()) return;
  out += TelnetCodec::purge_command(which);
}

std::optional<std::uint8_t> Rfc2217Session::modem() const {
  auto state = codec_.modem_state();
  if (state) *state &= telnet::modem_dcd | telnet::modem_ri | telnet::modem_dsr | telnet::modem_cts;
  return state;
}

}  // namespace movri

/*
 * Translates between a telnet byte stream and serial port settings. Incoming bytes go through
 * reader_, which separates data from negotiation and hands each subnegotiation to
 * subnegotiation_done(); that keeps the latest answer per command for server_value() and
 * server_settings(). Outgoing data is escaped by encode(), while the static builders frame
 * commands. These keep no state: the caller passes in what it last sent, and settings and lines
 * equal to it are left out.
 */
#include "core/remote/telnet_codec.h"

#include <cstring>

namespace movri {

namespace {

using namespace telnet;

bool we_offer(std::uint8_t option) {
  return option == binary || option == suppress_go_ahead || option == com_port_option;
}

// Echo is accepted from the server but not offered from this side.
bool we_accept(std::uint8_t option) {
  return option == binary || option == echo || option == suppress_go_ahead || option == com_port_option;
}

void escaped_byte(std::string& out, std::uint8_t byte) {
  out.push_back(static_cast<char>(byte));
  // A lone IAC inside a value would be read as the start of a command, so the receiver expects it
  // doubled.
  if (byte == iac) out.push_back(static_cast<char>(iac));
}

// A one-byte value makes a command of seven bytes, or eight when that byte is IAC; the framing
// bytes themselves are not doubled.
void com_port_command(std::string& out, std::uint8_t which, std::span<const std::uint8_t> value) {
  out.push_back(static_cast<char>(iac));
  out.push_back(static_cast<char>(sb));
  out.push_back(static_cast<char>(com_port_option));
  out.push_back(static_cast<char>(which));
  for (std::uint8_t byte : value) escaped_byte(out, byte);
  out.push_back(static_cast<char>(iac));
  out.push_back(static_cast<char>(se));
}

std::uint8_t parity_code(Parity parity) {
  switch (parity) {
    case Parity::none: return 1;
    case Parity::odd: return 2;
    case Parity::even: return 3;
    case Parity::mark: return 4;
    case Parity::space: return 5;
  }
  // Reached only by a value outside the enumeration, which then counts as no parity.
  return 1;
}

}  // namespace

ComPortSettings com_port_settings(const LineSettings& local) {
  ComPortSettings settings;
  // A zero output rate leaves baud unset, and an unset member is never sent.
  if (local.baud_out != 0) settings.baud = local.baud_out;
  settings.data_size = local.data_bits;
  if (local.parity) settings.parity = parity_code(*local.parity);
  settings.stop_size = local.stop_bits == 2 ? 2 : 1;
  // One value carries the flow control, so RTS/CTS wins when both kinds are on: the result is 3,
  // not 2.
  settings.control = local.rts_cts ? 3 : local.xon_xoff ? 2 : 1;
  return settings;
}

TelnetCodec::TelnetCodec() : reader_(we_offer, we_accept) {}

std::string TelnetCodec::greeting() {
  std::string out;
  for (std::uint8_t option : {binary, suppress_go_ahead, com_port_option}) reader_.ask_ours(option, out);
  // Telnet negotiates each direction by itself, so binary mode is asked for both ways; the
  // COM-PORT option is only offered from here.
  for (std::uint8_t option : {binary, suppress_go_ahead}) reader_.ask_theirs(option, out);
  return out;
}

void TelnetCodec::subnegotiation_done(std::string_view sub) {
  // Option, command and at least one value byte are needed; anything shorter is dropped.
  if (sub.size() < 3 || static_cast<std::uint8_t>(sub[0]) != com_port_option) return;
  auto answer = static_cast<std::uint8_t>(sub[1]);
  if (answer == server_offset + notify_modemstate) {
    modem_state_ = static_cast<std::uint8_t>(sub[2]);
    return;
  }
  // Also bounds the index into server_values_ used below.
  if (answer < server_offset + set_baudrate || answer > server_offset + set_control) return;
  std::uint8_t which = answer - server_offset;
  std::uint32_t value = 0;
  std::size_t width = which == set_baudrate ? 4 : 1;
  if (sub.size() < 2 + width) return;
  // The rate comes most significant byte first: 00 00 25 80 builds up to 0x2580, which is 9600.
  // Bytes after the expected width are ignored.
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<std::uint8_t>(sub[2 + i]);
  // ser2net answers a break's on and its off each with the state it found
  // (break on, both): what counts is that it answered about the break.
  if (which == set_control && (value == break_on || value == break_off)) ++break_answers_;
  server_values_[which] = value;
}

void TelnetCodec::decode(std::span<const char> input, std::string& data, std::string& replies) {
  reader_.decode(input, data, replies, [this](std::string_view sb, std::string&) { subnegotiation_done(sb); });
}

void TelnetCodec::encode(std::span<const char> input, std::string& output) const {
  if (reader_.ours(binary)) {
    // Runs without IAC are taken whole; each IAC is doubled.
    const char* at = input.data();
    const char* end = at + input.size();
    while (at < end) {
      const char* found = static_cast<const char*>(std::memchr(at, iac, static_cast<std::size_t>(end - at)));
      // The run includes the IAC it ends with, and the second one follows. For 41 FF 42 the first
      // pass appends 41 FF FF, the second 42.
      const char* stop = found ? found + 1 : end;
      output.append(at, static_cast<std::size_t>(stop - at));
      if (found) output.push_back(static_cast<char>(iac));
      at = stop;
    }
    return;
  }
  for (char c : input) {
    escaped_byte(output, static_cast<std::uint8_t>(c));
    // Without binary mode a bare CR is sent as CR NUL.
    if (c == '\r') output.push_back('\0');
  }
}

std::string TelnetCodec::settings_commands(const ComPortSettings& settings, const std::optional<ComPortSettings>& sent) {
  std::string out;
  auto changed = [&](auto member) {
    const auto& value = settings.*member;
    // An unset member is skipped; with nothing sent before, every set one goes out.
    return value && (!sent || (*sent).*member != value);
  };
  if (changed(&ComPortSettings::baud)) {
    std::uint32_t baud = *settings.baud;
    // Network byte order: 115200 is sent as 00 01 C2 00.
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                             static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
    com_port_command(out, set_baudrate, bytes);
  }
  auto one_byte = [&](auto member, std::uint8_t which) {
    if (!changed(member)) return;
    std::uint8_t value = *(settings.*member);
    com_port_command(out, which, std::span<const std::uint8_t>(&value, 1));
  };
  one_byte(&ComPortSettings::data_size, set_datasize);
  one_byte(&ComPortSettings::parity, set_parity);
  one_byte(&ComPortSettings::stop_size, set_stopsize);
  // From one flow control straight to the other, some servers (pyserial's)
  // turn the new one on and leave the old one on too: go through none.
  constexpr std::uint8_t no_flow_control = 1;
  // Going from 3 to 2 thus sends 1, then 2. The first settings on a connection take no such step,
  // as there is no earlier value to leave.
  if (changed(&ComPortSettings::control) && sent && sent->control && *sent->control != no_flow_control &&
      *settings.control != no_flow_control) {
    com_port_command(out, set_control, std::span<const std::uint8_t>(&no_flow_control, 1));
  }
  one_byte(&ComPortSettings::control, set_control);
  return out;
}

std::optional<std::uint32_t> TelnetCodec::server_value(std::uint8_t command) const {
  if (command < set_baudrate || command > set_control) return std::nullopt;
  return server_values_[command];
}

std::string TelnetCodec::control_commands(const ControlLines& lines, const std::optional<ControlLines>& sent) {
  std::string out;
  auto value = [&out](std::uint8_t which) { com_port_command(out, set_control, std::span<const std::uint8_t>(&which, 1)); };
  // Without an earlier state both lines are stated, even when off, so the server does not keep
  // whatever it had.
  if (!sent || sent->dtr != lines.dtr) value(lines.dtr ? dtr_on : dtr_off);
  if (!sent || sent->rts != lines.rts) value(lines.rts ? rts_on : rts_off);
  return out;
}

std::string TelnetCodec::break_commands() {
  std::string out;
  for (std::uint8_t which : {break_on, break_off}) com_port_command(out, set_control, std::span<const std::uint8_t>(&which, 1));
  return out;
}

std::string TelnetCodec::purge_command(std::uint8_t which) {
  std::string out;
  com_port_command(out, purge_data, std::span<const std::uint8_t>(&which, 1));
  return out;
}

std::optional<ComPortSettings> TelnetCodec::server_settings() const {
  auto byte = [&](std::uint8_t command) -> std::optional<std::uint8_t> {
    // These commands were stored from a single byte, so the narrowing loses nothing.
    if (auto value = server_values_[command]) return static_cast<std::uint8_t>(*value);
    return std::nullopt;
  };
  ComPortSettings settings{server_values_[set_baudrate], byte(set_datasize), byte(set_parity), byte(set_stopsize),
                           byte(set_control)};
  // Answers about DTR, RTS and break share this slot with flow control, and the last one
  // overwrites it. Only 1 to 3 name a flow control; after any other answer it is reported as
  // unset.
  if (settings.control && (*settings.control < 1 || *settings.control > 3)) settings.control.reset();
  // Answers that leave no member set count as no answer at all.
  if (settings == ComPortSettings{}) return std::nullopt;
  return settings;
}

}  // namespace movri

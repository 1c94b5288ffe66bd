#pragma once
// The client side of a telnet connection with the COM-PORT-OPTION (RFC 854,
// RFC 2217), without any I/O: bytes from the server go in, the data they
// carry and the answers owed to the server come out; data for the server is
// escaped on the way out. It negotiates binary transmission both ways,
// suppress-go-ahead, the server's echo, and COM-PORT-OPTION; any other option
// is refused. Input may be split anywhere, also inside a command.

#include "core/pty/line_settings.h"
#include "core/remote/telnet_constants.h"
#include "core/remote/telnet_reader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace movri {

// The serial settings as the COM-PORT-OPTION carries them; absent values are
// not sent (the server keeps its own).
struct ComPortSettings {
  std::optional<std::uint32_t> baud;
  std::optional<std::uint8_t> data_size;   // 5..8
  std::optional<std::uint8_t> parity;      // 1 none, 2 odd, 3 even, 4 mark, 5 space
  std::optional<std::uint8_t> stop_size;   // 1 one, 2 two
  std::optional<std::uint8_t> control;     // 1 none, 2 XON/XOFF, 3 RTS/CTS

  bool operator==(const ComPortSettings&) const = default;
};

// The outputs of the local program that SET-CONTROL carries.
struct ControlLines {
  bool dtr = false;
  bool rts = false;

  bool operator==(const ControlLines&) const = default;
};

// What a local program's settings ask of the remote port. A rate of 0 (the
// program hung up) leaves the remote rate alone.
ComPortSettings com_port_settings(const LineSettings& local);

class TelnetCodec {
 public:
  TelnetCodec();

  // What the client says first: the options it offers and asks for.
  std::string greeting();

  // Decodes bytes from the server: the data they carry is appended to data,
  // the answers the server is owed to replies.
  void decode(std::span<const char> input, std::string& data, std::string& replies);

  // Appends data for the server, escaped.
  void encode(std::span<const char> input, std::string& output) const;

  // The commands that set what differs between settings and sent (all of
  // settings when nothing was sent yet).
  static std::string settings_commands(const ComPortSettings& settings, const std::optional<ComPortSettings>& sent);

  // The command that asks the server to throw away what its buffers hold
  // (telnet::purge_received, purge_transmit or purge_both).
  static std::string purge_command(std::uint8_t which);

  // SET-CONTROL for each of DTR and RTS that differs between lines and sent
  // (both when nothing was sent yet), DTR first.
  static std::string control_commands(const ControlLines& lines, const std::optional<ControlLines>& sent);

  // A break: SET-CONTROL break on, then off.
  static std::string break_commands();

  // Whether the server has answered the COM-PORT-OPTION offer, and how.
  bool com_port_answered() const { return reader_.answered_ours(telnet::com_port_option); }
  bool com_port_accepted() const { return reader_.ours(telnet::com_port_option); }
  // The last value the server reported for a COM-PORT-OPTION command
  // (set_baudrate ... set_control), from its answers.
  std::optional<std::uint32_t> server_value(std::uint8_t command) const;
  // What the server's answers say its port is set to: only the settings it
  // has answered; none before it has answered any. A control answer other
  // than a flow control (1 to 3) says nothing about the flow.
  std::optional<ComPortSettings> server_settings() const;
  // How many SET-CONTROL answers were about the break (break on or off).
  std::uint32_t break_answers() const { return break_answers_; }
  // The modem lines the server last reported (NOTIFY-MODEMSTATE); none until it does.
  std::optional<std::uint8_t> modem_state() const { return modem_state_; }

 private:
  void subnegotiation_done(std::string_view sub);

  TelnetReader reader_;
  std::array<std::optional<std::uint32_t>, 6> server_values_{};
  std::optional<std::uint8_t> modem_state_;
  std::uint32_t break_answers_ = 0;
};

}  // namespace movri

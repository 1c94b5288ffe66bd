#pragma once
// The server side of a telnet connection with the COM-PORT-OPTION (RFC 854,
// RFC 2217), without any I/O: bytes from a client go in, the data they carry
// for the served port and the port requests they make come out, with the
// telnet answers owed; data from the port is escaped on the way out. Whoever
// serves the port applies each request and hands back the value in force,
// which answer() turns into the server's reply (the command plus 100).
// Input may be split anywhere, also inside a command.

#include "core/remote/telnet_codec.h"
#include "core/remote/telnet_reader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace movri {

// One port request of the client: SET-BAUDRATE ... SET-CONTROL, or
// PURGE-DATA (telnet::purge_data). A value of 0 asks for the value in force
// (for SET-CONTROL: 0 the flow control, 4 the break, 7 DTR, 10 RTS, 13 the
// inbound flow control).
struct PortRequest {
  std::uint8_t command = 0;
  std::uint32_t value = 0;

  bool operator==(const PortRequest&) const = default;
};

class Rfc2217ServerSession {
 public:
  Rfc2217ServerSession();

  // What the server says first: binary both ways and suppress-go-ahead.
  std::string greeting();

  // Decodes bytes from the client: data for the port is appended to data,
  // port requests to requests, what the server owes the client at once
  // (option answers, mask answers, the modem state asked for) to replies.
  void decode(std::span<const char> input, std::string& data, std::vector<PortRequest>& requests,
              std::string& replies);

  // Appends data from the port for the client, each IAC doubled.
  static void encode(std::span<const char> input, std::string& output);

  // The server's answer to a port request: the value in force.
  static std::string answer(std::uint8_t command, std::uint32_t value);

  // NOTIFY-MODEMSTATE for the port's inputs now (telnet::modem_* bits): once
  // the client has enabled the COM-PORT-OPTION, when the lines the client's
  // mask selects differ from those last told (and the first time); else nothing.
  std::string modem_state(std::uint8_t lines);

  bool com_port_enabled() const { return reader_.theirs(telnet::com_port_option); }
  std::uint8_t modem_mask() const { return modem_mask_; }

 private:
  void subnegotiation_done(std::string_view sub, std::vector<PortRequest>& requests, std::string& replies);
  std::string notify_modem(std::uint8_t delta) const;

  TelnetReader reader_;
  std::uint8_t modem_mask_ = 0xff;
  std::uint8_t line_mask_ = 0;
  std::uint8_t lines_ = 0;  // the port's inputs as last given to modem_state()
  std::optional<std::uint8_t> told_;  // the lines as last told to the client
};

}  // namespace movri

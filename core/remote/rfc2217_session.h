#pragma once
// The client's side of an RFC 2217 conversation with a remote serial port,
// without any I/O: the shell that owns the socket hands in what the server
// sent and what the local program did (its data, its line settings, its
// lines, a flush), and writes out the bytes each call appends for the
// server. The telnet escaping and negotiation are TelnetCodec's; this adds
// what a serial port needs on top of them:
//
// - the program's line settings reach the server, but nothing is sent until
//   the program has changed the settings the link was created with (so merely
//   connecting leaves the remote port as it is); from then on every new
//   connection sends them all first, and afterwards only what changed;
// - DTR and RTS of the program's side as SET-CONTROL, nothing until they
//   first leave a line's start (both off); a break sent from the program's
//   side (the far side's break count grew) as break on and off at once;
// - a flush the program made (a packet-mode status byte) as PURGE-DATA;
// - the server's NOTIFY-MODEMSTATE, as modem().
//
// One session lives as long as its pair; open() starts each connection.

#include "core/lines/modem_lines.h"
#include "core/pty/line_settings.h"
#include "core/remote/telnet_codec.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace movri {

class Rfc2217Session {
 public:
  // The settings the link was created with: until the program changes them,
  // none are sent.
  void set_created_with(const LineSettings& settings) { created_with_ = settings; }

  // A new connection: nothing negotiated, nothing sent yet.
  void open();
  // What the client says first on it.
  std::string greeting() { return codec_.greeting(); }
  // Whether the server has answered the COM-PORT-OPTION offer, and whether it took it.
  bool answered() const { return codec_.com_port_answered(); }
  bool accepted() const { return codec_.com_port_accepted(); }

  // Bytes from the server: the data they carry go to data, the answers owed to out.
  void from_server(std::span<const char> input, std::string& data, std::string& out);
  // The program's data, escaped, to out.
  void to_server(std::span<const char> data, std::string& out) const { codec_.encode(data, out); }

  // The program's settings now (and the frame a supervised program set,
  // which the terminal does not keep): what changed goes to out. connected:
  // the connection is made and the server took the option; otherwise only
  // whether the program has changed the settings is noted.
  void settings(const LineSettings& now, std::optional<std::uint32_t> frame, bool connected, std::string& out);
  // The connection has just been made: breaks sent before it went nowhere.
  void breaks_seen(const ModemLines& lines) { breaks_seen_ = lines[LineSide::b].counts.brk; }
  // The pair's lines now: DTR and RTS of side A, and a break from A, to out.
  void lines(const ModemLines& now, std::string& out);
  // A packet-mode status byte from the master: a flush becomes PURGE-DATA.
  void flushed(std::uint8_t status, std::string& out) const;

  // The modem lines the server last reported (DCD, RI, DSR, CTS); none until it does.
  std::optional<std::uint8_t> modem() const;
  // The settings last sent on this connection; none before.
  const std::optional<ComPortSettings>& asked() const { return sent_; }
  // What the server's answers say its port took; none before it answered.
  std::optional<ComPortSettings> confirmed() const { return codec_.server_settings(); }
  std::uint32_t break_answers() const { return codec_.break_answers(); }

 private:
  TelnetCodec codec_;
  std::optional<LineSettings> created_with_;
  bool program_set_ = false;  // the program changed the settings (or set a frame)
  std::optional<ComPortSettings> sent_;       // on this connection
  bool lines_set_ = false;                    // A's DTR or RTS has left a line's start
  std::optional<ControlLines> control_sent_;  // on this connection
  std::uint32_t breaks_seen_ = 0;             // B's break count when last looked at
};

}  // namespace movri

#pragma once
// A remote pair's modem lines: side A is the link's program, side B stands
// for the server's port. What the program (or the user for it) sets at A goes
// to the server as SET-CONTROL; what the server reports with NOTIFY-MODEMSTATE
// becomes B's outputs, so A reads it through the same null-modem wiring as a
// PTY pair's side does. Pure values, without I/O.

#include "core/lines/modem_lines.h"
#include "core/remote/telnet_codec.h"

#include <cstdint>
#include <optional>

namespace movri {

// The settings with the data size and parity of the frame a supervised
// program set (its c_cflag), which the pseudo-terminal itself does not keep.
ComPortSettings with_frame(ComPortSettings settings, std::uint32_t cflag);

// The lines after the server reported modem (NOTIFY-MODEMSTATE bits): B's
// RTS is the server's CTS, B's DTR its DSR (so A's DCD follows DSR, as the
// wiring has it), A's RI the server's RI; A's counts grow for each change.
// B is marked driven: the server, not the user, sets it.
ModemLines with_server_modem(ModemLines lines, std::uint8_t modem);

// A's outputs as SET-CONTROL carries them.
ControlLines control_lines(const ModemLines& lines);

}  // namespace movri

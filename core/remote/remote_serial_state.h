#pragma once
// A remote pair's line settings as SerialState shows them: A is what the
// local program set on its side of the link, B what the server confirmed its
// port is set to. The server answers each setting it is sent with the value
// it took, which may not be the one asked (a rate its port cannot do).

#include "core/pty/line_settings.h"
#include "core/pty/serial_state.h"
#include "core/remote/telnet_codec.h"

#include <optional>
#include <string>
#include <vector>

namespace movri {

// The settings named as line_mismatch names them ("baud", "data_bits",
// "parity", "stop_bits", "flow_control") that both carry and that differ.
std::vector<std::string> com_port_differences(const ComPortSettings& wanted, const ComPortSettings& got);

// The server's answers as line settings: one rate both ways; a setting it has
// not answered is null (data bits, parity) or as a line starts (rate 0, one
// stop bit, no flow control).
LineSettings confirmed_line_settings(const ComPortSettings& confirmed);

// local: the program's settings (none when unreadable); asked: what was last
// sent to the server on this connection; confirmed: its answers (none until it
// has answered any). mismatch compares local with confirmed, refused asked
// with confirmed.
SerialState make_remote_serial_state(std::string id, std::optional<LineSettings> local,
                                     const std::optional<ComPortSettings>& asked,
                                     const std::optional<ComPortSettings>& confirmed);

}  // namespace movri

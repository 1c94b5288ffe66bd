#pragma once
// The line settings a program gave its side of a pair with tcsetattr: baud
// rates, character frame and flow control. A pseudo-terminal stores them but
// carries bytes whatever they say, so they are only ever reported (and used
// for pacing or to configure a remote port), never enforced by the kernel.

#include "base/json.h"
#include "base/result.h"
#include "core/vsp_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movri {

enum class Parity { none, odd, even, mark, space };

std::string_view parity_text(Parity parity);

struct LineSettings {
  std::uint32_t baud_in = 0;   // 0: the program set B0 (hang up)
  std::uint32_t baud_out = 0;
  // Absent where the platform does not report them: a Linux pseudo-terminal
  // always answers 8 data bits and no parity, whatever the program set.
  std::optional<std::uint8_t> data_bits;
  std::optional<Parity> parity;
  std::uint8_t stop_bits = 1;  // 1 or 2
  bool rts_cts = false;
  bool xon_xoff = false;  // software flow control in either direction (IXON or IXOFF)

  bool operator==(const LineSettings&) const = default;
};

// Reads the settings of the terminal behind fd: a pseudo-terminal's slave,
// or its master (which answers for its slave). Exact rates, also ones set
// with BOTHER on Linux.
Result<LineSettings, VspError> read_pty_line_settings(int fd);

// Takes the data bits and parity from a program's c_cflag (a supervised
// program's frame, which the terminal does not keep).
void apply_frame(LineSettings& settings, std::uint32_t cflag);

// Bits one byte takes on a wire with these settings: start bit, data bits
// (8 where not reported), parity bit, stop bits.
unsigned bits_per_byte(const LineSettings& settings);

// Which settings differ between the two sides, by name, in this order:
// "baud" (A's output rate against B's input rate and back), "data_bits",
// "parity" (each only when both sides report it), "stop_bits", "flow_control".
std::vector<std::string> line_mismatch(const LineSettings& a, const LineSettings& b);

// {"baud_in","baud_out","data_bits","parity","stop_bits","rts_cts","xon_xoff"}, absent values null.
Json to_json(const LineSettings& settings);

}  // namespace movri

/*
 * Puts the local program's settings beside the server's answers and names the fields that differ.
 * Answers are turned from numeric codes into line settings for display, but comparisons are made
 * on the codes, which can tell apart values that look equal once converted.
 */
#include "core/remote/remote_serial_state.h"

namespace movri {

std::vector<std::string> com_port_differences(const ComPortSettings& wanted, const ComPortSettings& got) {
  std::vector<std::string> differing;
  auto compare = [&](const auto& want, const auto& have, const char* name) {
    // A setting missing on either side is no difference: 115200 wanted and 57600 got adds "baud",
    // while 115200 wanted and no answer adds nothing.
    if (want && have && *want != *have) differing.emplace_back(name);
  };
  compare(wanted.baud, got.baud, "baud");
  compare(wanted.data_size, got.data_size, "data_bits");
  compare(wanted.parity, got.parity, "parity");
  compare(wanted.stop_size, got.stop_size, "stop_bits");
  compare(wanted.control, got.control, "flow_control");
  return differing;
}

namespace {

// The reverse of parity_code in the telnet codec. An unknown code such as 9 gives no parity at
// all, not a wrong one.
std::optional<Parity> parity_of(std::optional<std::uint8_t> code) {
  if (!code) return std::nullopt;
  switch (*code) {
    case 1: return Parity::none;
    case 2: return Parity::odd;
    case 3: return Parity::even;
    case 4: return Parity::mark;
    case 5: return Parity::space;
    default: return std::nullopt;
  }
}

}  // namespace

LineSettings confirmed_line_settings(const ComPortSettings& confirmed) {
  LineSettings settings;
  settings.baud_in = settings.baud_out = confirmed.baud.value_or(0);
  settings.data_bits = confirmed.data_size;
  settings.parity = parity_of(confirmed.parity);
  // 3 is one and a half, which a line setting cannot say: the difference
  // from what was asked shows in refused.
  settings.stop_bits = confirmed.stop_size == 2 ? 2 : 1;
  // One code holds the flow control, so at most one of these two flags is set.
  settings.rts_cts = confirmed.control == 3;
  settings.xon_xoff = confirmed.control == 2;
  return settings;
}

SerialState make_remote_serial_state(std::string id, std::optional<LineSettings> local,
                                     const std::optional<ComPortSettings>& asked,
                                     const std::optional<ComPortSettings>& confirmed) {
  SerialState state{std::move(id), std::move(local), std::nullopt, {}, false, true, {}};
  if (!confirmed) return state;
  state.b = confirmed_line_settings(*confirmed);
  // Reads state.a because local has been moved from. With one stop bit set locally and code 3
  // confirmed, both sides show 1, yet the codes 1 and 3 differ and "stop_bits" is listed.
  if (state.a) state.mismatch = com_port_differences(com_port_settings(*state.a), *confirmed);
  if (asked) state.refused = com_port_differences(*asked, *confirmed);
  return state;
}

}  // namespace movri

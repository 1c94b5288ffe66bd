// settings: each side's line settings as its program set them, and what differs.

#include "app/ctl/ctl_commands.h"
#include "app/ctl/pair_names.h"

#include <cstdio>
#include <string>

namespace movri::ctl {
namespace {

std::string rate_text(const Json& side) {
  auto in = side.value("baud_in", 0u);
  auto out = side.value("baud_out", 0u);
  if (in == out) return std::to_string(out) + " baud";
  return std::to_string(out) + " baud out, " + std::to_string(in) + " in";
}

std::string side_text(const Json& side) {
  if (!side.is_object()) return "cannot be read";
  std::string text = rate_text(side);
  Json data_bits = side.value("data_bits", Json());
  Json parity = side.value("parity", Json());
  text += data_bits.is_number() ? ", " + std::to_string(data_bits.get<int>()) + " data bits" : ", data bits not reported";
  text += parity.is_string() ? ", parity " + parity.get<std::string>() : ", parity not reported";
  int stop_bits = side.value("stop_bits", 1);
  text += ", " + std::to_string(stop_bits) + (stop_bits == 1 ? " stop bit" : " stop bits");
  bool rts_cts = side.value("rts_cts", false);
  bool xon_xoff = side.value("xon_xoff", false);
  text += rts_cts && xon_xoff ? ", flow control RTS/CTS and XON/XOFF"
          : rts_cts           ? ", flow control RTS/CTS"
          : xon_xoff          ? ", flow control XON/XOFF"
                              : ", no flow control";
  return text;
}

}  // namespace

int show_settings(ServiceClient& service, const CtlRequest& request) {
  const std::string& name = request.names.front();
  auto pairs = service.call("vsp_list_pairs");
  if (!pairs) return report_failure(pairs.error());
  auto id = find_pair_id(*pairs, name);
  if (!id) return report_failure(id.error());
  auto states = service.call("vsp_serial_state");
  if (!states) return report_failure(states.error());
  for (const Json& state : *states) {
    if (state.value("id", "") != *id) continue;
    std::string mismatch;
    for (const Json& what : state.value("mismatch", Json::array())) mismatch += (mismatch.empty() ? "" : ", ") + what.get<std::string>();
    std::printf("A: %s\nB: %s\nmismatch: %s\npacing: %s\n", side_text(state.value("a", Json())).c_str(),
                side_text(state.value("b", Json())).c_str(), mismatch.empty() ? "none" : mismatch.c_str(),
                state.value("pacing", false) ? "on" : "off");
    return exit_ok;
  }
  return report_failure(name + " is a remote pair: its line settings are those of the server's port");
}

}  // namespace movri::ctl

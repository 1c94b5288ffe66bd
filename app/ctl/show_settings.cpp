// settings: each side's line settings as its program set them, and what differs;
// for a remote pair, the local program's beside what the server confirmed.

#include "app/ctl/ctl_commands.h"
#include "app/ctl/pair_names.h"

#include <cstdio>
#include <string>

namespace movri::ctl {
namespace {

// One figure when both directions agree. With baud_out 115200 and baud_in 9600 it gives "115200
// baud out, 9600 in".
std::string rate_text(const Json& side) {
  auto in = side.value("baud_in", 0u);
  auto out = side.value("baud_out", 0u);
  if (in == out) return std::to_string(out) + " baud";
  return std::to_string(out) + " baud out, " + std::to_string(in) + " in";
}

}  // namespace

std::string settings_text(const Json& side) {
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

namespace {

// Every entry must be a string, as get throws otherwise; an empty list gives "none".
std::string names_text(const Json& names) {
  std::string text;
  for (const Json& name : names) text += (text.empty() ? "" : ", ") + name.get<std::string>();
  return text.empty() ? "none" : text;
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
    std::string mismatch = names_text(state.value("mismatch", Json::array()));
    if (state.value("remote", false)) {
      Json confirmed = state.value("b", Json());
      std::printf("local program: %s\nserver confirmed: %s\nmismatch: %s\nrefused: %s\n",
                  settings_text(state.value("a", Json())).c_str(),
                  confirmed.is_object() ? settings_text(confirmed).c_str() : "waiting for the server", mismatch.c_str(),
                  names_text(state.value("refused", Json::array())).c_str());
      return exit_ok;
    }
    std::printf("A: %s\nB: %s\nmismatch: %s\npacing: %s\n", settings_text(state.value("a", Json())).c_str(),
                settings_text(state.value("b", Json())).c_str(), mismatch.c_str(),
                state.value("pacing", false) ? "on" : "off");
    return exit_ok;
  }
  return report_failure("no line settings for " + name);
}

}  // namespace movri::ctl

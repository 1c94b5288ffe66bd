// lines: both sides' modem lines and settings; with --side, the user sets
// that side's DTR, RTS or RI, or sends a break from it, first.

#include "app/ctl/ctl_commands.h"
#include "app/ctl/pair_names.h"

#include <cstdio>
#include <string>

namespace movri::ctl {
namespace {

std::string on_off(const Json& side, const char* key) { return side.value(key, false) ? "on" : "off"; }

std::string lines_text(const Json& side) {
  const Json counts = side.value("counts", Json::object());
  auto count = [&](const char* key) { return std::to_string(counts.value(key, 0u)); };
  return "DTR " + on_off(side, "dtr") + ", RTS " + on_off(side, "rts") + ", break " + on_off(side, "break") +
         "; reads CTS " + on_off(side, "cts") + ", DSR " + on_off(side, "dsr") + ", DCD " + on_off(side, "dcd") +
         ", RI " + on_off(side, "ri") + (side.value("driven", false) ? " (its program drives DTR and RTS)" : "") +
         "\n   changes: CTS " + count("cts") + ", DSR " + count("dsr") + ", DCD " + count("dcd") + ", RI " +
         count("rng") + ", breaks received " + count("brk");
}

}  // namespace

int show_lines(ServiceClient& service, const CtlRequest& request) {
  const std::string& name = request.names.front();
  auto pairs = service.call("vsp_list_pairs");
  if (!pairs) return report_failure(pairs.error());
  auto id = find_pair_id(*pairs, name);
  if (!id) return report_failure(id.error());
  if (request.dtr || request.rts || request.ri) {
    Json args{{"id", *id}, {"side", *request.side}};
    if (request.dtr) args["dtr"] = *request.dtr;
    if (request.rts) args["rts"] = *request.rts;
    if (request.ri) args["ri"] = *request.ri;
    auto set = service.call("vsp_set_lines", std::move(args));
    if (!set) return report_failure(set.error());
  }
  if (request.break_ms) {
    auto sent = service.call("vsp_send_break", Json{{"id", *id}, {"side", *request.side}, {"ms", *request.break_ms}});
    if (!sent) return report_failure(sent.error());
  }
  auto lines = service.call("vsp_lines", Json{{"id", *id}});
  if (!lines) return report_failure(lines.error());
  Json settings;
  if (auto states = service.call("vsp_serial_state"))
    for (const Json& state : *states)
      if (state.value("id", "") == *id) settings = state;
  for (const char* side : {"a", "b"}) {
    std::string label(1, static_cast<char>(side[0] - 'a' + 'A'));
    Json side_settings = settings.is_object() ? settings.value(side, Json()) : Json();
    std::printf("%s: %s\n   settings: %s\n", label.c_str(), lines_text((*lines)[side]).c_str(),
                settings_text(side_settings).c_str());
  }
  return exit_ok;
}

}  // namespace movri::ctl

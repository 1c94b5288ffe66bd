// fault: a pair's seeded faults, set, switched off or shown, through the service.

#include "app/ctl/ctl_commands.h"
#include "app/ctl/pair_names.h"

#include <cstdio>

namespace movri::ctl {

namespace {

// One direction in words: "drop 0.01, delay 50 ms ± 5 ms, seed 7; 3 dropped in 40 chunks"
// (and the receive errors, when they are on).
std::string direction_text(const Json& faults) {
  // A null direction has no faults set and reads "off"; one that is set with every rate at zero
  // reads "none at all" further down.
  if (faults.is_null()) return "off";
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  auto number = [](const Json& value) { return value.dump(); };
  // Either value brings out both, so a delay of 50 without jitter reads "delay 50 ms ± 0 ms".
  if (faults["delay_ms"].get<int>() || faults["jitter_ms"].get<int>())
    add("delay " + number(faults["delay_ms"]) + " ms ± " + number(faults["jitter_ms"]) + " ms");
  for (const char* each : {"drop", "flip"})
    if (faults[each].get<double>() > 0) add(std::string(each) + " " + number(faults[each]));
  if (faults["noise"].get<double>() > 0)
    add("noise " + number(faults["noise"]) + " (" + number(faults["noise_bytes"]) + " bytes)");
  if (faults["stall"].get<double>() > 0)
    add("stall " + number(faults["stall"]) + " (" + number(faults["stall_ms"]) + " ms)");
  // Read with a default, so an answer without hangup, parity or framing counts them as off. The
  // members read with [] must be there, as a const Json cannot add a missing one.
  bool hangup = faults.value("hangup", 0.0) > 0;
  if (hangup) add("hangup " + number(faults["hangup"]) + " (line down " + number(faults["hangup_ms"]) + " ms)");
  for (const char* each : {"parity", "framing"})
    if (faults.value(each, 0.0) > 0) add(std::string(each) + " " + number(faults[each]));
  if (text.empty()) add("none at all");
  const Json& counts = faults["counts"];
  text += "; seed " + number(faults["seed"]) + "\n    so far: " + number(counts["dropped"]) + " dropped, " +
          number(counts["flipped"]) + " flipped, " + number(counts["noise"]) + " noise bytes in " +
          number(counts["noise_bursts"]) + " bursts, " + number(counts["stalls"]) + " stalls, " +
          number(counts["delayed"]) + " delayed, of " + number(counts["chunks"]) + " chunks";
  if (hangup)
    text += "; " + number(counts["hangups"]) + " hang-ups, " + number(counts["hangup_lost"]) + " bytes lost on a line down";
  // Either rate brings out both counts, so parity alone still shows "0 framing errors".
  if (faults.value("parity", 0.0) > 0 || faults.value("framing", 0.0) > 0)
    text += "; " + number(counts["parity"]) + " parity and " + number(counts["framing"]) + " framing errors";
  return text;
}

// Takes the object holding both directions, so a change to one direction shows the other as well.
void print_faults(const std::string& name, const Json& faults) {
  std::printf("%s\n  A>B: %s\n  B>A: %s\n", name.c_str(), direction_text(faults["a_to_b"]).c_str(),
              direction_text(faults["b_to_a"]).c_str());
}

}  // namespace

// Resolves the name to an id first, since the service's fault calls and answers go by id. With
// neither "off" nor a direction it only shows; otherwise it sends one change and prints the state
// the service answers with.
int set_faults(ServiceClient& service, const CtlRequest& request) {
  const std::string& name = request.names.front();
  auto pairs = service.call("vsp_list_pairs");
  if (!pairs) return report_failure(pairs.error());
  auto id = find_pair_id(*pairs, name);
  if (!id) return report_failure(id.error());
  if (!request.fault_off && !request.fault_dir) {
    auto all = service.call("vsp_faults");
    if (!all) return report_failure(all.error());
    // A pair can be listed and still have no entry here, in which case the loop ends without a
    // match and the command fails.
    for (const auto& each : *all)
      if (each.value("id", "") == *id) return print_faults(name, each), exit_ok;
    return report_failure(name + " is not a pair whose bytes can carry faults");
  }
  // "off" without a direction sends dir as null; "off a_to_b" sends that direction along with off
  // set to true.
  Json args = Json{{"id", *id}, {"dir", request.fault_dir ? Json(*request.fault_dir) : Json(nullptr)}};
  if (request.fault_off) args["off"] = true;
  // Parsing turns the text 0.01 into a JSON number rather than a string. It throws on text that is
  // not valid JSON, so the options must hold well-formed numbers by now.
  for (const auto& [member, number] : request.fault_options) args[member] = Json::parse(number);
  auto faults = service.call("vsp_set_faults", args);
  if (!faults) return report_failure(faults.error());
  print_faults(name, *faults);
  return exit_ok;
}

}  // namespace movri::ctl

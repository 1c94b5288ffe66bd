// list: one row per pair with what a user checks first, or the same as JSON;
// then why a remote pair is not connected, which saved pairs did not come
// back and why, and a saved pairs' file that could not be read.

#include "app/ctl/core_text.h"
#include "app/ctl/ctl_commands.h"
#include "app/ctl/name_order.h"
#include "app/ctl/pair_names.h"
#include "app/ctl/text_table.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace movri::ctl {
namespace {

// The ids in a vsp_saved_pairs answer.
std::set<std::string> saved_ids(const Json& saved) {
  std::set<std::string> ids;
  for (const Json& entry : saved.value("pairs", Json::array())) ids.insert(entry.value("id", ""));
  return ids;
}

Json remote_states_by_id(const Json& states) {
  Json by_id = Json::object();
  for (const Json& state : states) by_id[state.value("id", "")] = state;
  return by_id;
}

// What the pair is: a remote pair's address says which protocol it speaks.
std::string pair_kind(const Json& pair) {
  std::string provider = pair.value("provider", "");
  if (provider == "rfc2217" && pair.value("port_b", "").starts_with("tcp://")) return "tcp";
  return provider;
}

std::string text_or(const Json& value, std::string_view otherwise) {
  return value.is_string() ? value.get<std::string>() : std::string(otherwise);
}

// What the table cannot say: why a remote pair is not connected, which saved
// pairs did not come back (and why), a saved pairs' file that could not be read.
std::vector<std::string> notes(const Json& listed, const Json& saved) {
  std::vector<std::string> lines;
  for (const Json& row : listed) {
    if (!row["remote_detail"].is_string()) continue;
    lines.push_back(row["name"].get<std::string>() + ": " + text_or(row["remote_state"], "") + ": " +
                    english_core_text(row["remote_detail"].get<std::string>()));
  }
  std::vector<Json> stopped;
  for (const Json& entry : saved.value("pairs", Json::array())) {
    if (!entry.value("running", true)) stopped.push_back(entry);
  }
  std::sort(stopped.begin(), stopped.end(), [](const Json& a, const Json& b) {
    return name_before(pair_name(a.value("id", "")), pair_name(b.value("id", "")));
  });
  for (const Json& entry : stopped) {
    Json failure = entry.value("failure", Json());
    lines.push_back(pair_name(entry.value("id", "")) + ": saved, but not running" +
                    (failure.is_string() ? ": " + english_core_text(failure.get<std::string>()) : ""));
  }
  for (const Json& bad : saved.value("bad_entries", Json::array())) {
    // The name is the file's own text: quoted as JSON, so no control character reaches the terminal.
    Json name = bad.value("name", Json());
    std::string which = name.is_string() ? name.dump() : "without a name";
    lines.push_back("saved entry " + std::to_string(bad.value("index", 0)) + " (" + which +
                    ") cannot be used: " + text_or(bad.value("reason", Json()), "") +
                    "; it stays in the saved pairs' file as it is");
  }
  Json problem = saved.value("problem", Json());
  if (problem.is_string()) lines.push_back(english_core_text(problem.get<std::string>()));
  return lines;
}

}  // namespace

int list_pairs(ServiceClient& service, const CtlRequest& request) {
  auto pairs = service.call("vsp_list_pairs");
  if (!pairs) return report_failure(pairs.error());
  auto remote = service.call("vsp_remote_state");
  if (!remote) return report_failure(remote.error());
  auto saved = service.call("vsp_saved_pairs");
  if (!saved) return report_failure(saved.error());

  std::set<std::string> saved_set = saved_ids(*saved);
  Json remote_state = remote_states_by_id(*remote);
  std::vector<Json> sorted(pairs->begin(), pairs->end());
  std::sort(sorted.begin(), sorted.end(), [](const Json& a, const Json& b) {
    std::string a_id = a.value("id", ""), b_id = b.value("id", "");
    std::string a_name = pair_name(a_id), b_name = pair_name(b_id);
    return a_name != b_name ? name_before(a_name, b_name) : a_id < b_id;
  });
  Json listed = Json::array();
  for (const Json& pair : sorted) {
    std::string id = pair.value("id", "");
    Json state = remote_state.contains(id) ? remote_state[id] : Json::object();
    Json row = Json::object();
    row["name"] = pair_name(id);
    row["id"] = id;
    row["provider"] = pair.value("provider", "");
    row["port_a"] = pair.value("port_a", "");
    row["port_b"] = pair.value("port_b", "");
    row["bytes_a_to_b"] = pair.value("bytes_a_to_b", std::uint64_t{0});
    row["bytes_b_to_a"] = pair.value("bytes_b_to_a", std::uint64_t{0});
    row["remote_state"] = state.value("state", Json());
    row["saved"] = saved_set.contains(id);
    row["kind"] = pair_kind(pair);
    row["remote_detail"] = state.value("detail", Json());
    if (pair.value("faults", false)) row["faults"] = true;  // last, and only while on, as in the record
    listed.push_back(std::move(row));
  }
  std::vector<std::string> said = notes(listed, *saved);
  if (request.json) {
    std::printf("%s\n", listed.dump(2).c_str());
    // The array stays the running pairs for a script; the rest goes beside it.
    for (const auto& line : said) std::fprintf(stderr, "movri-vsp-ctl: %s\n", line.c_str());
    return exit_ok;
  }
  std::vector<std::vector<std::string>> rows{{"NAME", "A", "B", "PROVIDER", "A>B", "B>A", "REMOTE", "SAVED"}};
  for (const Json& row : listed) {
    // Seeded faults on: marked where the eye starts, so no one takes the losses for the program's.
    std::string name = row["name"].get<std::string>() + (row.contains("faults") ? " [faults]" : "");
    rows.push_back({name, row["port_a"].get<std::string>(), row["port_b"].get<std::string>(),
                    row["kind"].get<std::string>(), std::to_string(row["bytes_a_to_b"].get<std::uint64_t>()),
                    std::to_string(row["bytes_b_to_a"].get<std::uint64_t>()), text_or(row["remote_state"], "-"),
                    row["saved"].get<bool>() ? "yes" : "no"});
  }
  print_table(rows);
  if (!said.empty()) std::printf("\n");
  for (const auto& line : said) std::printf("%s\n", line.c_str());
  return exit_ok;
}

}  // namespace movri::ctl

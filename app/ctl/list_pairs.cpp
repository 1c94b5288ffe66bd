// list: one row per pair with what a user checks first, or the same as JSON.

#include "app/ctl/ctl_commands.h"
#include "app/ctl/pair_names.h"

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

// Turns the array of states into an object keyed by id, so that each row can look its own up. A
// later entry with the same id replaces the earlier one.
Json remote_states_by_id(const Json& states) {
  Json by_id = Json::object();
  for (const Json& state : states) by_id[state.value("id", "")] = state.value("state", "");
  return by_id;
}

// Goes over the rows twice: first for the widest cell of each column, counted in bytes, then to
// pad and print.
void print_table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Only ever grows, so rows may differ in length; a new column starts at width 0.
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Two spaces part the columns, and the last cell gets no padding. In a column 4 wide, "ab"
      // is followed by 4 - 2 + 2 = 4 spaces.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace

// All three answers are fetched before anything is printed, so a failed call leaves no half table.
// vsp_list_pairs decides the rows; ids found only in the other two answers are ignored.
int list_pairs(ServiceClient& service, const CtlRequest& request) {
  auto pairs = service.call("vsp_list_pairs");
  if (!pairs) return report_failure(pairs.error());
  auto remote = service.call("vsp_remote_state");
  if (!remote) return report_failure(remote.error());
  auto saved = service.call("vsp_saved_pairs");
  if (!saved) return report_failure(saved.error());

  std::set<std::string> saved_set = saved_ids(*saved);
  Json remote_state = remote_states_by_id(*remote);
  Json listed = Json::array();
  for (const Json& pair : *pairs) {
    std::string id = pair.value("id", "");
    Json row = Json::object();
    row["name"] = pair_name(id);
    row["id"] = id;
    row["provider"] = pair.value("provider", "");
    row["port_a"] = pair.value("port_a", "");
    row["port_b"] = pair.value("port_b", "");
    row["bytes_a_to_b"] = pair.value("bytes_a_to_b", std::uint64_t{0});
    row["bytes_b_to_a"] = pair.value("bytes_b_to_a", std::uint64_t{0});
    // A pair without a remote state gets null, which the JSON output keeps and the table shows as
    // "-".
    row["remote_state"] = remote_state.contains(id) ? remote_state[id] : Json();
    row["saved"] = saved_set.contains(id);
    listed.push_back(std::move(row));
  }
  if (request.json) {
    std::printf("%s\n", listed.dump(2).c_str());
    return exit_ok;
  }
  std::vector<std::vector<std::string>> rows{{"NAME", "A", "B", "PROVIDER", "A>B", "B>A", "REMOTE", "SAVED"}};
  for (const Json& row : listed) {
    // These get calls rely on the types stored in the loop above; a field changed there must be
    // changed here too.
    rows.push_back({row["name"].get<std::string>(), row["port_a"].get<std::string>(), row["port_b"].get<std::string>(),
                    row["provider"].get<std::string>(), std::to_string(row["bytes_a_to_b"].get<std::uint64_t>()),
                    std::to_string(row["bytes_b_to_a"].get<std::uint64_t>()),
                    row["remote_state"].is_string() ? row["remote_state"].get<std::string>() : "-",
                    row["saved"].get<bool>() ? "yes" : "no"});
  }
  print_table(rows);
  return exit_ok;
}

}  // namespace movri::ctl

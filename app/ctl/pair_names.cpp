#include "app/ctl/pair_names.h"

#include "app/ctl/name_order.h"
#include "core/records.h"

#include <algorithm>
#include <array>
#include <vector>

namespace movri::ctl {
namespace {

// The ids of the pairs that name could mean, each once, in the list's order.
std::vector<std::string> meant_ids(const Json& pairs, std::string_view name) {
  std::vector<std::string> ids;
  for (const Json& pair : pairs) {
    std::string id = pair.value("id", "");
    bool meant = id == name || pair_name(id) == name;
    if (meant && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  }
  return ids;
}

// What the user can type for the pair id alone: its name, else its id.
std::string unambiguous_word(const Json& pairs, const std::string& id) {
  std::string name = pair_name(id);
  if (meant_ids(pairs, name).size() == 1) return name;
  return id;
}

}  // namespace

std::string pair_name(std::string_view id) {
  for (std::string_view prefix : std::array{pty_id_prefix, remote_id_prefix, device_id_prefix}) {
    if (id.starts_with(prefix)) return std::string(id.substr(prefix.size()));
  }
  return std::string(id);
}

Result<std::string> find_pair_id(const Json& pairs, std::string_view name) {
  std::vector<std::string> ids = meant_ids(pairs, name);
  if (ids.empty()) return fail("no pair named " + std::string(name));
  if (ids.size() == 1) return ids.front();
  std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
    return name_before(pair_name(a), pair_name(b));
  });
  std::string text = std::string(name) + " could mean " + std::to_string(ids.size()) + " pairs:";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    std::string how = pair_name(id) == name ? "the pair named " + std::string(name)
                                            : "the pair " + pair_name(id) + ", whose id it is";
    text += (i == 0 ? " " : "; ") + how + " (say " + unambiguous_word(pairs, id) + ")";
  }
  return fail(std::move(text));
}

std::string link_variable(std::string_view name, char side) {
  std::string variable = "MOVRI_VSP_";
  for (unsigned char c : name) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // For example, "my-pair1" with side A gives MOVRI_VSP_MY_PAIR1_A.
    variable += alnum ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) : '_';
  }
  variable += '_';
  variable += side;
  return variable;
}

}  // namespace movri::ctl

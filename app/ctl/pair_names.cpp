/*
 * Translates between the ids the service uses and the names users type, and builds variable names
 * from the latter.
 */
#include "app/ctl/pair_names.h"

#include "core/records.h"

#include <array>

namespace movri::ctl {

std::string pair_name(std::string_view id) {
  for (std::string_view prefix : std::array{pty_id_prefix, remote_id_prefix}) {
    if (id.starts_with(prefix)) return std::string(id.substr(prefix.size()));
  }
  return std::string(id);
}

Result<std::string> find_pair_id(const Json& pairs, std::string_view name) {
  for (const Json& pair : pairs) {
    std::string id = pair.value("id", "");
    // The first match wins, so if pty-demo and rfc2217-demo are both listed, "demo" means the
    // earlier one.
    if (id == name || pair_name(id) == name) return id;
  }
  return fail("no pair named " + std::string(name));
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

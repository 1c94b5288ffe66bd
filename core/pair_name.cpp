#include "core/pair_name.h"

#include <cstdio>

namespace movri {

namespace {

// C0 controls, DEL and the C1 controls U+0080 to U+009F, whose UTF-8 form is
// C2 80 to C2 9F: in a link's name, a listing or a NAME=VALUE line they move
// a terminal's cursor, start escape sequences or forge lines.
std::size_t control_character_size(std::string_view text, std::size_t at) {
  auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20 || byte == 0x7f) return 1;
  if (byte == 0xc2 && at + 1 < text.size()) {
    auto next = static_cast<unsigned char>(text[at + 1]);
    if (next >= 0x80 && next <= 0x9f) return 2;
  }
  return 0;
}

// A NUL is refused by the rule on separators, which says so in its own words.
bool has_control_character_besides_nul(std::string_view name) {
  for (std::size_t at = 0; at < name.size(); ++at)
    if (name[at] != '\0' && control_character_size(name, at) != 0) return true;
  return false;
}

// The name as it can be shown anywhere: each control character's bytes as
// \xNN (\n, \r and \t as such), a backslash doubled.
std::string escaped(std::string_view name) {
  std::string shown;
  for (std::size_t at = 0; at < name.size();) {
    std::size_t size = control_character_size(name, at);
    if (size == 0) {
      if (name[at] == '\\') shown += '\\';
      shown += name[at++];
      continue;
    }
    for (std::size_t end = at + size; at < end; ++at) {
      switch (name[at]) {
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        case '\t': shown += "\\t"; break;
        default: {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(name[at]));
          shown += hex;
        }
      }
    }
  }
  return shown;
}

}  // namespace

Result<std::string, VspError> choose_pair_name(const std::optional<std::string>& wanted, const NameInUse& in_use) {
  if (wanted) {
    const std::string& name = *wanted;
    // Before the other rules, so that no error carries the characters raw.
    if (has_control_character_besides_nul(name))
      return Failure{parse_error("端口对名称含有控制字符: " + escaped(name))};
    if (name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
      return Failure{parse_error("非法端口对名称: " + name)};
    if (in_use(name)) return Failure{parse_error("端口对名称已存在: " + name)};
    return name;
  }
  for (unsigned long long n = 0;; ++n) {
    std::string name = "vsp" + std::to_string(n);
    if (!in_use(name)) return name;
  }
}

}  // namespace movri

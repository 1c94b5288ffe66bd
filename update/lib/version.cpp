/*
 * Splits a version text at its dots into three numbers, refusing it at the first part that does
 * not fit.
 */
#include "update/lib/version.h"

#include "update/lib/text.h"

namespace movri::update {

std::optional<VersionTriple> parse_version(std::string_view text) {
  text = trim_ascii_space(text);
  if (text.starts_with('v')) text.remove_prefix(1);

  std::uint64_t parts[3];
  for (int index = 0; index < 3; ++index) {
    auto dot = text.find('.');
    bool last = index == 2;
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    auto number = parse_unsigned_decimal(text.substr(0, dot));
    if (!number) return std::nullopt;
    parts[index] = *number;
    text = last ? std::string_view{} : text.substr(dot + 1);
  }
  return VersionTriple{parts[0], parts[1], parts[2]};
}

}  // namespace movri::update

/*
 * Settles a new pair's name: a wanted one is taken as it stands or refused with an error,
 * otherwise numbers are tried upwards from vsp0.
 */
#include "core/pair_name.h"

namespace movri {

Result<std::string, VspError> choose_pair_name(const std::optional<std::string>& wanted, const NameInUse& in_use) {
  if (wanted) {
    const std::string& name = *wanted;
    // The explicit length 3 keeps the NUL in the set, where a plain literal would end at it.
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

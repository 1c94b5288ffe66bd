/*
 * Parses pair ids and divides parameters between two ports by plain computation; the driver calls
 * ignore their arguments and return an empty result or one shared provider-unavailable failure.
 */
#include "core/com0com/com0com.h"

#include <limits>

namespace movri {

Result<std::uint32_t> parse_com0com_id(std::string_view id) {
  auto not_ours = [&] { return fail("不是 com0com 端口对: " + std::string(id)); };
  if (!id.starts_with(com0com_id_prefix)) return not_ours();
  std::string_view digits = id.substr(com0com_id_prefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // Catches "com0com-" and "com0com-+", which would otherwise pass the loop untouched and come out
  // as pair 0.
  if (digits.empty()) return not_ours();
  std::uint64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return not_ours();
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so number is at most 4294967295 before the next multiplication and
    // cannot wrap 64 bits however long the id is; 4294967296 is refused.
    if (number > std::numeric_limits<std::uint32_t>::max()) return not_ours();
  }
  return static_cast<std::uint32_t>(number);
}

std::pair<PortParams, PortParams> split_by_scope(ParamScope scope, const PortParams& params) {
  switch (scope) {
    case ParamScope::a: return {params, {}};
    case ParamScope::b: return {{}, params};
    case ParamScope::both: return {params, params};
  }
  // Reached only by a scope value outside the cases above: neither port receives anything.
  return {};
}

std::vector<PairRecord> com0com_pairs() { return {}; }

namespace {

Failure<VspError> windows_only() { return Failure{provider_unavailable(std::string(com0com_windows_only))}; }

}  // namespace

Result<PairRecord, VspError> com0com_create_pair(const std::optional<std::string>&,
                                                 const std::optional<std::string>&) {
  return windows_only();
}
Status<VspError> com0com_remove_pair(std::uint32_t) { return windows_only(); }
Status<VspError> com0com_apply_params(std::uint32_t, const PortParams&, const PortParams&) {
  return windows_only();
}
std::pair<PortParams, PortParams> com0com_params(std::uint32_t) { return {}; }

}  // namespace movri

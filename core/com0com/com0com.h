#pragma once
// The com0com provider's platform-independent half: the pair id format, the
// split of parameters by scope, and the answers of a build without the driver
// (com0com exists on Windows only).

#include "base/result.h"
#include "core/records.h"
#include "core/vsp_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace movri {

inline constexpr std::string_view com0com_windows_only = "com0com 仅支持 Windows 平台";
inline constexpr std::string_view com0com_id_prefix = "com0com-";

// "com0com-" then an unsigned 32-bit decimal number (an optional "+", digits
// only, leading zeros allowed). Failure: "不是 com0com 端口对: <id>".
Result<std::uint32_t> parse_com0com_id(std::string_view id);

// The parameters port A and port B each receive for a change of the given scope.
std::pair<PortParams, PortParams> split_by_scope(ParamScope scope, const PortParams& params);

// What the driver answers here: no pairs, and every change refused.
std::vector<PairRecord> com0com_pairs();
// A new pair with the requested port names (both or neither).
Result<PairRecord, VspError> com0com_create_pair(const std::optional<std::string>& port_a,
                                                 const std::optional<std::string>& port_b);
Status<VspError> com0com_remove_pair(std::uint32_t number);
Status<VspError> com0com_apply_params(std::uint32_t number, const PortParams& port_a, const PortParams& port_b);
// The parameters of both ports; an unknown pair has none.
std::pair<PortParams, PortParams> com0com_params(std::uint32_t number);

}  // namespace movri

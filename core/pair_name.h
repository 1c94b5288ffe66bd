#pragma once
// The name of a new PTY pair: the caller's, checked, or the first free vsp<N>.

#include "base/result.h"
#include "core/vsp_error.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace movri {

using NameInUse = std::function<bool(std::string_view name)>;

// A given name must hold no control character (C0, DEL or C1: the error shows
// the name with them escaped), must not be empty or hold "/", "\" or a NUL
// character (the last would cut the link path short), and must not be in use
// (byte-wise).
// Without one, the first of vsp0, vsp1, ... that is not in use.
Result<std::string, VspError> choose_pair_name(const std::optional<std::string>& wanted, const NameInUse& in_use);

}  // namespace movri

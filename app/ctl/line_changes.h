#pragma once
// What changed in a pair's modem lines between two of its vsp_lines records,
// in words for monitor: "A DTR on", "B RI off", "B break received".

#include "base/json.h"

#include <string>
#include <vector>

namespace movri::ctl {

// Side A's changes before side B's; for each, the outputs (DTR, RTS, break
// held), RI, then each break received (the side's brk count grew).
std::vector<std::string> line_changes(const Json& before, const Json& now);

}  // namespace movri::ctl

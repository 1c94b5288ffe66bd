#pragma once
// The order the window lists pairs in: by name, numbers by their value
// (bulk2 before bulk10), letter case aside.

#include <string_view>

namespace movri::ctl {

// Whether a comes before b; names equal in this order compare by their bytes.
bool name_before(std::string_view a, std::string_view b);

}  // namespace movri::ctl

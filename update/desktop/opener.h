#pragma once
// The desktop's opener (xdg-open): opens an address in the default browser or
// a folder in the file manager.

#include "base/result.h"

#include <string>

namespace movri {

// Starts the opener with target as its one argument (no shell) and returns as
// soon as it runs; the caller never waits for the browser or file manager.
// The failure is the system's error text when the opener cannot be started.
// target must not begin with "-", where the opener would read an option.
Status<> start_desktop_opener(const std::string& target);

}  // namespace movri

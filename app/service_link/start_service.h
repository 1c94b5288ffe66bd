#pragma once
// Starting the user's service from the window, so that the ports outlive it:
// through systemd's user manager where one runs (the package ships the unit),
// else the service program detached from this process, in a session of its
// own. Blocks until the service listens: run it on the blocking pool.

#include "base/result.h"

#include <filesystem>
#include <string>

namespace movri {

// Answers how the service was found or started, in the user's terms; fails
// with why none listens at socket.
Result<std::string> start_service(const std::filesystem::path& socket);

}  // namespace movri

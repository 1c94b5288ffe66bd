#pragma once
// Where the service listens, and the connection to it.

#include "base/result.h"
#include "base/unique_fd.h"

#include <filesystem>
#include <string>

namespace movri {

// $XDG_RUNTIME_DIR/movri-vsp/control.sock (/run/user/<uid> when XDG_RUNTIME_DIR is unset).
std::filesystem::path service_socket_path();

struct ConnectFailure {
  bool not_running = false;  // nothing listens there: the user has to start the service
  std::string text;
};

Result<UniqueFd, ConnectFailure> connect_service_socket(const std::filesystem::path& path);

// What a user reads when no service answers: how to start one.
std::string service_not_running_text(const std::filesystem::path& path);

}  // namespace movri

#pragma once
// Where the service listens: a Unix stream socket in a folder only its user
// may change, $XDG_RUNTIME_DIR/movri-vsp/control.sock, and a lock beside it
// held for the service's life, so that one user runs one service.

#include "base/result.h"
#include "base/unique_fd.h"

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace movri {

struct ControlSocket {
  std::filesystem::path path;
  UniqueFd lock;       // an exclusive flock on control.lock, which holds the service's pid
  UniqueFd listening;  // bound to path, listening
};

// $XDG_RUNTIME_DIR/movri-vsp/control.sock; failure when XDG_RUNTIME_DIR is
// unset, empty or relative (service_socket_path()).
Result<std::filesystem::path> control_socket_path();

// Makes the folder (mode 0700, refused as the link folder is when a link,
// another user's, or writable by others), takes the lock, replaces what a
// service that died left at path, then binds and listens. Failure when a
// service already runs (the text says where, and its pid) or any step fails.
Result<ControlSocket> open_control_socket(const std::filesystem::path& path);

// The user the process on the other end of a connection runs as; -1 when unknown.
uid_t peer_uid(int connection);
pid_t peer_pid(int connection);

}  // namespace movri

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
  // Which file the socket is at path: another one there (or none) means clients no longer reach this one.
  dev_t device = 0;
  ino_t inode = 0;
};

struct ControlSocketFailure {
  std::string text;
  // Another service holds the lock (its pid, when it wrote one).
  bool held_by_another = false;
  std::string other_pid;
};

// $XDG_RUNTIME_DIR/movri-vsp/control.sock; failure when XDG_RUNTIME_DIR is
// unset, empty or relative (service_socket_path()).
Result<std::filesystem::path> control_socket_path();

// Makes the folder (mode 0700, refused as the link folder is when a link,
// another user's, or writable by others), takes the lock, replaces what a
// service that died left at path, then binds and listens. Failure when a
// service already runs (the text says where, and its pid) or any step fails.
// held_lock: a lock this process holds already, kept when it is still the
// lock beside path (a socket made again after it was removed).
Result<ControlSocket, ControlSocketFailure> open_control_socket(const std::filesystem::path& path, int held_lock = -1);

// Whether path still leads to socket (nothing else has taken its place).
bool still_at_path(const ControlSocket& socket);

// The user the process on the other end of a connection runs as; -1 when unknown.
uid_t peer_uid(int connection);
pid_t peer_pid(int connection);

}  // namespace movri

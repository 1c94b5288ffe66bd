#pragma once
// Where the service listens, and the connection to it. The service, the tool
// and the window all find the socket through service_socket_path(), and a
// client trusts only what the service itself would accept: a socket folder
// only this user may change, and a listener running as this user.

#include "base/result.h"
#include "base/unique_fd.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace movri {

// $XDG_RUNTIME_DIR/movri-vsp/control.sock. Failure when XDG_RUNTIME_DIR is
// unset or empty (no session named a runtime folder, and none is guessed) or
// not an absolute path.
Result<std::filesystem::path> service_socket_path();

struct ConnectFailure {
  bool not_running = false;  // nothing listens there: the user has to start the service
  std::string text;
};

inline constexpr std::chrono::milliseconds connect_wait{5000};

// Connects only when the socket's folder is a real folder of this user that
// nobody else may write to, and the process listening runs as this user;
// nothing is sent before both hold. A service that does not take the
// connection within `within` is a failure too.
Result<UniqueFd, ConnectFailure> connect_service_socket(const std::filesystem::path& path,
                                                        std::chrono::milliseconds within = connect_wait);

// What a user reads when no service answers: how to start one.
std::string service_not_running_text(const std::filesystem::path& path);

// "300 ms", "10 s": a wait as the messages say it.
std::string wait_text(std::chrono::milliseconds wait);

}  // namespace movri

/*
 * Builds the path of the service's Unix socket, connects to it, and words what a user reads when
 * nothing answers there. A failed connect is sorted into "nothing listens" and everything else, so
 * a caller can offer to start the service in the first case alone.
 */
#include "app/service_link/service_address.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace movri {

std::filesystem::path service_socket_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path folder = runtime != nullptr && *runtime != '\0'
                                     ? std::filesystem::path(runtime)
                                     : std::filesystem::path("/run/user") / std::to_string(::getuid());
  return folder / "movri-vsp" / "control.sock";
}

Result<UniqueFd, ConnectFailure> connect_service_socket(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The zero that ends the path is copied too, so a path as long as sun_path is already refused:
  // with 108 bytes there, as on Linux, 107 characters is the longest that passes.
  if (text.size() >= sizeof(address.sun_path)) {
    return Failure{ConnectFailure{false, "the service's socket path is too long: " + text}};
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return Failure{ConnectFailure{false, std::string("cannot make a socket: ") + std::strerror(errno)}};
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // Kept at once, since building the text below may change errno.
    int error = errno;
    bool absent = error == ENOENT || error == ECONNREFUSED || error == ENOTDIR;
    return Failure{ConnectFailure{absent, "cannot reach the service at " + text + ": " + std::strerror(error)}};
  }
  return fd;
}

std::string service_not_running_text(const std::filesystem::path& path) {
  return "the Movri VSP service is not running (nothing listens at " + path.string() +
         ").\n"
         "Start it with 'systemctl --user start movri-vsp', or by hand with 'movri-vsp-headless --serve'.";
}

}  // namespace movri

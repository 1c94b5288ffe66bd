/*
 * Derives the service's socket path from the environment and connects to it in stages, giving up
 * at the first that fails. The folder is examined before a socket is made, and the peer's uid is
 * compared once connected, before the caller gets the descriptor. A failure is marked either as
 * nobody listening or as some other refusal, and start_service() launches a service only for the
 * first kind.
 */
#include "app/service_link/service_address.h"

#include "base/private_path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace movri {

namespace {

Failure<ConnectFailure> not_running(std::string text) { return Failure{ConnectFailure{true, std::move(text)}}; }
Failure<ConnectFailure> refused(std::string text) { return Failure{ConnectFailure{false, std::move(text)}}; }

// Raises the wait to at least 1 ms, because a zero SO_SNDTIMEO means no limit at all. 1500 ms
// becomes 1 s and 500000 µs.
timeval as_timeval(std::chrono::milliseconds wait) {
  auto ms = std::max<std::chrono::milliseconds::rep>(wait.count(), 1);
  return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
}

}  // namespace

Result<std::filesystem::path> service_socket_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0')
    return fail("XDG_RUNTIME_DIR is not set: the service keeps its socket in the user's runtime folder, "
                "which the login session names there");
  std::filesystem::path folder(runtime);
  // A relative one would name a different folder in each working directory.
  if (!folder.is_absolute()) return fail("XDG_RUNTIME_DIR is not an absolute path (" + folder.string() + ")");
  return folder / "movri-vsp" / "control.sock";
}

Result<UniqueFd, ConnectFailure> connect_service_socket(const std::filesystem::path& path,
                                                        std::chrono::milliseconds within) {
  const std::string& text = path.native();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path exactly as long as sun_path is refused too: the copy below takes size() + 1 bytes, the
  // last being the terminating NUL.
  if (text.size() >= sizeof(address.sun_path)) return refused("the service's socket path is too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

  std::filesystem::path folder = path.parent_path();
  struct stat status{};
  // lstat() does not follow a symlink in the folder's place, so the privacy check judges the link
  // itself and not its target. errno is saved at once, before building the message can change it.
  if (::lstat(folder.c_str(), &status) != 0) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return not_running("nothing at " + folder.string());
    return refused("cannot look at the socket folder " + folder.string() + ": " + std::strerror(error));
  }
  // Whoever else may change the folder may put a socket of theirs there, and
  // would hear every request and answer it: the service's own rule for it.
  if (auto reason = why_not_private(status, PathKind::folder))
    return refused("socket folder " + folder.string() + " refused: " + *reason);

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return refused(std::string("cannot make a socket: ") + std::strerror(errno));
  // A listener whose queue is full holds connect() until it takes one: a
  // service that is stopped, or busy before it serves anyone.
  timeval limit = as_timeval(within);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int connected;
  do {
    connected = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    int error = errno;
    // On a Unix socket, EAGAIN is how connect() reports that the send timeout ran out while the
    // listener's queue was full.
    if (error == EAGAIN || error == EINPROGRESS)
      return refused("the Movri VSP service did not take the connection within " + wait_text(within) + " (at " +
                     text + ")");
    // ECONNREFUSED counts as absent because a socket file can outlive its listener. Other errors,
    // such as EACCES, leave the flag false, so no second service is started over them.
    bool absent = error == ENOENT || error == ECONNREFUSED || error == ENOTDIR;
    return Failure{ConnectFailure{absent, "cannot reach the service at " + text + ": " + std::strerror(error)}};
  }
  // Zero lifts the limit again, so that it bounds connect() alone and not later sends on the
  // returned descriptor.
  timeval none{};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);

  ucred peer{0, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
    return refused("cannot tell who listens at " + text + ": " + std::strerror(errno));
  if (peer.uid != ::geteuid())
    return refused("the process at " + text + " listens as uid " + std::to_string(peer.uid) +
                   ", not as this user (uid " + std::to_string(::geteuid()) + "): it is not this user's service");
  return fd;
}

std::string service_not_running_text(const std::filesystem::path& path) {
  return "the Movri VSP service is not running (nothing listens at " + path.string() +
         ").\n"
         "Start it with 'systemctl --user start movri-vsp', or by hand with 'movri-vsp-headless --serve'.";
}

std::string wait_text(std::chrono::milliseconds wait) {
  // Whole seconds are shortened: 5000 gives "5 s", while 1500 stays "1500 ms".
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
  return std::to_string(wait.count()) + " ms";
}

}  // namespace movri

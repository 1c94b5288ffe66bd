/*
 * Claims the one place where a user's service listens and hands back a descriptor that is ready to
 * accept. The steps build on each other: the folder holds the lock file, the lock gives the right
 * to unlink what is at the path, and only then can bind succeed there. The device and inode taken
 * after bind let still_at_path() tell later whether clients still reach this socket. The peer
 * functions are separate from this and ask the kernel who is on the other end of an accepted
 * connection.
 */
#include "app/headless/control_socket.h"

#include "app/service_link/service_address.h"
#include "core/pty/link_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace movri {

namespace {

std::string system_error_text(int error) { return std::strerror(error); }

ucred peer_credentials(int connection) {
  // Starts from -1 rather than 0 for the ids, because uid 0 is root and an unknown peer must not
  // look like root.
  ucred credentials{0, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
  socklen_t size = sizeof credentials;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
    return {0, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
  return credentials;
}

std::string read_small_file(int fd) {
  // Holds at most 31 bytes of text. pread at offset 0 leaves the descriptor's file position alone.
  char text[32] = {};
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

bool same_file(int fd, const std::filesystem::path& path) {
  // lstat does not follow a symbolic link, so a link put at path counts as a different file even
  // when it leads to the opened one.
  struct stat opened{}, named{};
  return fd >= 0 && ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

// Where its clients look for it: one rule for the service, the tool and the window.
Result<std::filesystem::path> control_socket_path() { return service_socket_path(); }

Result<ControlSocket, ControlSocketFailure> open_control_socket(const std::filesystem::path& path, int held_lock) {
  auto fail = [](std::string text) { return Failure{ControlSocketFailure{std::move(text), false, {}}}; };
  if (auto folder = create_private_folder(path.parent_path(), "socket folder"); !folder)
    return fail(folder.error().text());

  ControlSocket socket{path, {}, {}};
  std::filesystem::path lock_path = path.parent_path() / "control.lock";
  // A copy of a held lock's descriptor shares its flock.
  bool still_held = same_file(held_lock, lock_path);
  // Opening the file afresh would make a second open file description, whose flock conflicts with
  // the one this process holds, and the service would take itself for another one.
  if (still_held) socket.lock.reset(::fcntl(held_lock, F_DUPFD_CLOEXEC, 0));
  else socket.lock.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!socket.lock) return fail("cannot open " + lock_path.string() + ": " + system_error_text(errno));
  if (!still_held && ::flock(socket.lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fail("cannot lock " + lock_path.string() + ": " + system_error_text(errno));
    std::string pid = read_small_file(socket.lock.get());
    return Failure{ControlSocketFailure{"the service already runs for this user" +
                                            (pid.empty() ? std::string() : " (pid " + pid + ")") + ", at " + path.string(),
                                        true, pid}};
  }
  std::string pid = std::to_string(::getpid());
  // Emptied first so that a shorter pid leaves no old digits: 87 written over 4321 would read as
  // 8721.
  if (::ftruncate(socket.lock.get(), 0) != 0 || ::pwrite(socket.lock.get(), pid.data(), pid.size(), 0) < 0)
    return fail("cannot write " + lock_path.string() + ": " + system_error_text(errno));

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An equal length is refused too, since strcpy also needs room for the terminating null.
  if (path.string().size() >= sizeof address.sun_path)
    return fail("the socket's path is too long for a Unix socket: " + path.string());
  std::strcpy(address.sun_path, path.c_str());

  // Holding the lock, whatever is at path was left by a service that died.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return fail("cannot replace " + path.string() + ": " + system_error_text(errno));
  socket.listening.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.listening) return fail("cannot make a socket: " + system_error_text(errno));
  if (::bind(socket.listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail("cannot listen at " + path.string() + ": " + system_error_text(errno));
  ::chmod(path.c_str(), 0600);
  // Asks by path, because fstat on the descriptor would describe the socket itself and not the
  // file bound in the folder.
  struct stat bound{};
  if (::lstat(path.c_str(), &bound) != 0)
    return fail("cannot listen at " + path.string() + ": " + system_error_text(errno));
  socket.device = bound.st_dev;
  socket.inode = bound.st_ino;
  if (::listen(socket.listening.get(), SOMAXCONN) != 0)
    return fail("cannot listen at " + path.string() + ": " + system_error_text(errno));
  return socket;
}

bool still_at_path(const ControlSocket& socket) {
  struct stat now{};
  return ::lstat(socket.path.c_str(), &now) == 0 && now.st_dev == socket.device && now.st_ino == socket.inode;
}

uid_t peer_uid(int connection) { return peer_credentials(connection).uid; }

pid_t peer_pid(int connection) { return peer_credentials(connection).pid; }

}  // namespace movri

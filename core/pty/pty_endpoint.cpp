#include "core/pty/pty_endpoint.h"

#include "core/pty/open_files_error.h"

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace movri {

Result<PtyEndpoint, VspError> open_pty_endpoint() {
  int master_fd = -1;
  int slave_fd = -1;
  if (::openpty(&master_fd, &slave_fd, nullptr, nullptr, nullptr) != 0) return Failure{descriptor_error(errno)};
  PtyEndpoint endpoint{UniqueFd(master_fd), UniqueFd(slave_fd), {}};

  // Programs this process starts must not inherit a pair's ends: they would keep it alive.
  if (::fcntl(master_fd, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(slave_fd, F_SETFD, FD_CLOEXEC) != 0)
    return Failure{io_error(errno)};

  // Without raw mode the line discipline would echo, translate CR/LF and
  // buffer by line: bytes must pass unchanged.
  termios attributes{};
  if (::tcgetattr(slave_fd, &attributes) != 0) return Failure{io_error(errno)};
  ::cfmakeraw(&attributes);
  if (::tcsetattr(slave_fd, TCSANOW, &attributes) != 0) return Failure{io_error(errno)};

  char path[1024];
  if (int error = ::ttyname_r(slave_fd, path, sizeof path); error != 0) return Failure{io_error(error)};
  endpoint.slave_path = path;

  int flags = ::fcntl(master_fd, F_GETFL);
  if (flags < 0 || ::fcntl(master_fd, F_SETFL, flags | O_NONBLOCK) != 0) return Failure{io_error(errno)};
  return endpoint;
}

}  // namespace movri

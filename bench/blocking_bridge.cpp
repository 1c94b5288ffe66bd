// The plainest bridge there is, as a yardstick: two pseudo-terminals linked
// at the two paths given, and one thread per direction doing blocking read(2)
// and write(2) of up to 8 192 bytes. Runs until it is killed.
//
//   blocking_bridge <link-a> <link-b>

#include "core/pty/pty_endpoint.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

void copy_for_ever(int from, int to) {
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EIO)) continue;
    if (got <= 0) return;
    for (ssize_t put = 0; put < got;) {
      ssize_t n = ::write(to, buffer + put, static_cast<std::size_t>(got - put));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return;
      put += n;
    }
  }
}

void make_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: blocking_bridge <link-a> <link-b>\n");
    return 2;
  }
  auto a = movri::open_pty_endpoint();
  auto b = movri::open_pty_endpoint();
  if (!a || !b) return 1;
  make_blocking(a->master.get());
  make_blocking(b->master.get());
  ::unlink(argv[1]);
  ::unlink(argv[2]);
  if (::symlink(a->slave_path.c_str(), argv[1]) != 0 || ::symlink(b->slave_path.c_str(), argv[2]) != 0) return 1;
  std::thread a_to_b(copy_for_ever, a->master.get(), b->master.get());
  copy_for_ever(b->master.get(), a->master.get());
  a_to_b.join();
}

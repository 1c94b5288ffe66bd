#include "core/supervision/serial_filter.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
// The kernel's ioctl numbers, TCGETS2 and the rest of termios2 among them;
// <termios.h> would clash with these.
#include <asm/termbits.h>
#include <asm/ioctls.h>

namespace movri {
namespace {

#if defined(__x86_64__)
constexpr unsigned native_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned native_arch = AUDIT_ARCH_AARCH64;
#else
#error "the supervisor knows the seccomp architecture of x86-64 and arm64 only"
#endif

// What pyserial, termios and the kernel's own tools use for modem lines,
// their counts, break and line settings.
constexpr std::array<unsigned, 18> trapped = {
    TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC, TIOCMIWAIT, TIOCGICOUNT, TCSBRK,   TCSBRKP,  TIOCSBRK,
    TIOCCBRK, TCGETS,   TCSETS,   TCSETSW,  TCSETSF,    TCGETS2,     TCSETS2,  TCSETSW2, TCSETSF2,
};

}  // namespace

int install_serial_filter() {
  constexpr unsigned count = trapped.size();
  // Another architecture's calls (a 32-bit program's int 0x80) have other
  // numbers: they are let through, to the kernel's own answers. The ioctl
  // command is an unsigned int: only the argument's low word counts.
  struct sock_filter program[5 + count + 2];
  unsigned at = 0;
  program[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch));
  program[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, native_arch, 0, count + 3);
  program[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
  program[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioctl, 0, count + 1);
  program[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1]));
  for (unsigned i = 0; i < count; ++i)
    program[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, trapped[i], static_cast<unsigned char>(count - i), 0);
  program[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  program[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF);
  struct sock_fprog filter {};
  filter.len = static_cast<unsigned short>(at);
  filter.filter = program;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -errno;
  long listener = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
  if (listener < 0) return -errno;
  return static_cast<int>(listener);
}

bool send_listener(int socket, int listener_or_error) {
  int payload = listener_or_error < 0 ? listener_or_error : 0;
  struct iovec data {&payload, sizeof payload};
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  struct msghdr message {};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  if (listener_or_error >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    struct cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &listener_or_error, sizeof(int));
  }
  return ::sendmsg(socket, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof payload);
}

}  // namespace movri

namespace movri {

int receive_listener(int socket) {
  int payload = 0;
  struct iovec data {&payload, sizeof payload};
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  struct msghdr message {};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  if (got < 0) return -errno;
  if (got != static_cast<ssize_t>(sizeof payload)) return -EPIPE;  // the child ended first
  struct cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return payload < 0 ? payload : -EPROTO;
  int listener = -1;
  std::memcpy(&listener, CMSG_DATA(header), sizeof listener);
  return listener;
}

}  // namespace movri

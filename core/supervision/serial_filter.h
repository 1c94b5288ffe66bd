#pragma once
// The seccomp filter a supervised program runs under: it sends the serial
// ioctls (modem lines, counts, break, line settings) to a listener and lets
// every other call, reads and writes included, through untouched. Installed
// by the child between fork and exec, so these functions only make system
// calls: no allocation, no lock (the parent may have had other threads).
//
// The raw seccomp system call rather than libseccomp: the filter is a dozen
// fixed instructions, and building it with libseccomp would allocate in the
// child between fork and exec.

namespace movri {

// Sets PR_SET_NO_NEW_PRIVS (the kernel takes a filter from an unprivileged
// process only then; it also means the program gains nothing by exec) and
// installs the filter with a new listener. Answers the listener's
// descriptor, or -errno when this kernel or container offers no seccomp user
// notification.
int install_serial_filter();

// Passes the descriptor over a Unix socket (SCM_RIGHTS), or the errno of a
// failed install (as a negative number) without one. Answers false when the
// socket took neither. System calls only, as above.
bool send_listener(int socket, int listener_or_error);

// The parent's end: the listener's descriptor (close-on-exec), or -errno:
// the child's failed install, or EPIPE when it ended before sending.
int receive_listener(int socket);

}  // namespace movri

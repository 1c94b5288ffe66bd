#include "app/ctl/supervised_command.h"

#include "core/supervision/serial_filter.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace movri::ctl {
namespace {

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// What a shell answers for a command it cannot start: 127 when there is
// none by that name, 126 when it is there but cannot be run.
int cannot_start_status(int error) { return error == ENOENT ? 127 : 126; }

constexpr int refused_status = 125;  // the child's own exit when --lines cannot be kept

// Between fork and exec: system calls only (this process has other threads,
// whose locks the child may have copied held).
[[noreturn]] void become_command(char** argv, char** envp, int listener_socket, int exec_report,
                                 bool lines_required) {
  sigset_t none;
  sigemptyset(&none);
  for (int signal : {SIGINT, SIGTERM, SIGCHLD, SIGPIPE}) ::signal(signal, SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int listener = install_serial_filter();
  send_listener(listener_socket, listener);
  if (listener < 0 && lines_required) ::_exit(refused_status);
  if (listener >= 0) ::close(listener);
  ::close(listener_socket);
  ::execvpe(argv[0], argv, envp);
  int error = errno;
  (void)!::write(exec_report, &error, sizeof error);
  ::_exit(cannot_start_status(error));
}

}  // namespace

Result<StartedCommand, StartFailure> start_supervised(std::vector<std::string> command,
                                                     std::vector<std::string> environment,
                                                     std::vector<PairLineAccess> pairs, bool lines_required) {
  auto argv = c_strings(command);
  auto envp = c_strings(environment);
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
    return Failure{StartFailure{std::string("cannot start the command: ") + std::strerror(errno), 126}};
  UniqueFd ours(sockets[0]), theirs(sockets[1]);
  int reports[2];
  if (::pipe2(reports, O_CLOEXEC) != 0)
    return Failure{StartFailure{std::string("cannot start the command: ") + std::strerror(errno), 126}};
  UniqueFd report_in(reports[0]), report_out(reports[1]);

  pid_t child = ::fork();
  if (child < 0) return Failure{StartFailure{std::string("cannot start the command: ") + std::strerror(errno), 126}};
  if (child == 0) become_command(argv.data(), envp.data(), theirs.get(), report_out.get(), lines_required);
  theirs.reset();
  report_out.reset();

  StartedCommand started;
  started.pid = child;
  int listener = receive_listener(ours.get());
  if (listener >= 0) {
    auto supervisor = Supervisor::start(UniqueFd(listener), std::move(pairs));
    if (!supervisor) {
      // Its filter stays: without anyone answering, each trapped call (every
      // TCGETS, isatty too) would fail with ENOSYS. End it, at its first such call at the latest.
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      return Failure{StartFailure{"cannot supervise the command: " + supervisor.error(), 126}};
    }
    started.supervisor = std::move(*supervisor);
  } else if (lines_required) {
    ::waitpid(child, nullptr, 0);
    return Failure{StartFailure{std::string("--lines: this system offers no seccomp user notification (") +
                                    std::strerror(-listener) + "): modem lines, break and data bits cannot be emulated",
                                1}};
  } else {
    std::fprintf(stderr,
                 "movri-vsp-ctl: no seccomp user notification here (%s): %s runs without modem lines, break or data "
                 "bits\n",
                 std::strerror(-listener), command.front().c_str());
  }

  int error = 0;
  ssize_t got;
  do got = ::read(report_in.get(), &error, sizeof error);
  while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof error)) {
    ::waitpid(child, nullptr, 0);
    std::string text = "cannot run " + command.front() + ": " + std::strerror(error);
    return Failure{StartFailure{std::move(text), cannot_start_status(error)}};
  }
  return started;
}

}  // namespace movri::ctl
